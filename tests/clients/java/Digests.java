// Digests and random bytes of the token through Java's SunPKCS11 provider,
// each line against Java's own provider or the token's known bytes.
//   java Digests.java CONFIG    CONFIG: a SunPKCS11 configuration file
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.security.SecureRandom;
import java.security.Security;
import java.util.HexFormat;

public class Digests {
    static final HexFormat HEX = HexFormat.of();

    public static void main(String[] args) throws Exception {
        Provider token = Security.getProvider("SunPKCS11").configure(args[0]);
        // Many blocks, and a length that is no multiple of the block size.
        byte[] data = new byte[100_003];
        for (int i = 0; i < data.length; i++) {
            data[i] = (byte) (i * 7 + i / 251);
        }
        for (String algorithm : new String[] {"SHA-1", "MD5"}) {
            byte[] javas = MessageDigest.getInstance(algorithm, "SUN").digest(data);
            byte[] ours = MessageDigest.getInstance(algorithm, token).digest(data);
            System.out.println(algorithm + " of " + data.length + " bytes: " + compare(ours, javas));
            // clone() copies the operation state into a further session.
            MessageDigest first = MessageDigest.getInstance(algorithm, token);
            first.update(data, 0, 50_000);
            try {
                MessageDigest second = (MessageDigest) first.clone();
                first.update(data, 50_000, data.length - 50_000);
                second.update(data, 50_000, data.length - 50_000);
                System.out.println(algorithm + " cloned halfway, the original: " + compare(first.digest(), javas));
                System.out.println(algorithm + " cloned halfway, the clone: " + compare(second.digest(), javas));
            } catch (RuntimeException | CloneNotSupportedException e) {
                System.out.println(algorithm + " clone: " + e);
                first.reset();
            }
        }
        try {
            SecureRandom random = SecureRandom.getInstance("PKCS11", token);
            System.out.println("SecureRandom PKCS11, the first 8 bytes: " + draw(random));
            SecureRandom seeded = SecureRandom.getInstance("PKCS11", token);
            seeded.setSeed("abc".getBytes());
            System.out.println("SecureRandom PKCS11 after setSeed(\"abc\"): " + draw(seeded));
        } catch (NoSuchAlgorithmException e) {
            System.out.println("SecureRandom PKCS11: not offered");
        }
    }

    static String compare(byte[] digest, byte[] expected) {
        return HEX.formatHex(digest) + (MessageDigest.isEqual(digest, expected)
            ? ", the same as Java's own" : ", Java's own is " + HEX.formatHex(expected));
    }

    // draw shows the first 8 bytes of a draw of 40: requests of up to 32
    // bytes are served from a buffer that the provider fills ahead and does
    // not empty on setSeed(), larger ones straight from the token.
    static String draw(SecureRandom random) {
        byte[] bytes = new byte[40];
        random.nextBytes(bytes);
        return HEX.withDelimiter(" ").formatHex(bytes, 0, 8);
    }
}
