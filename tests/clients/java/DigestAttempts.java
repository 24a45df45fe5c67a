// A Java host's digest through SunPKCS11, tried three times, each in ten
// parts: what the provider makes of a failing call shows in each attempt's
// line, for the recipes of docs/testing-hosts.md.
//   java DigestAttempts.java CONFIG    CONFIG: a SunPKCS11 configuration file
import java.security.MessageDigest;
import java.security.Provider;
import java.security.ProviderException;
import java.security.Security;
import java.util.HexFormat;

public class DigestAttempts {
    public static void main(String[] args) throws Exception {
        Provider token = Security.getProvider("SunPKCS11").configure(args[0]);
        byte[] data = new byte[100_000];
        for (int i = 0; i < data.length; i++) {
            data[i] = (byte) i;
        }
        byte[] javas = MessageDigest.getInstance("SHA-1", "SUN").digest(data);
        for (int attempt = 1; attempt <= 3; attempt++) {
            try {
                MessageDigest digest = MessageDigest.getInstance("SHA-1", token);
                for (int part = 0; part < 10; part++) {
                    digest.update(data, part * 10_000, 10_000);
                }
                byte[] ours = digest.digest();
                System.out.println("attempt " + attempt + ": " + HexFormat.of().formatHex(ours)
                    + (MessageDigest.isEqual(ours, javas) ? ", the same as Java's own" : ", not Java's"));
            } catch (ProviderException e) {
                System.out.println("attempt " + attempt + ": " + e.getMessage() + ": " + e.getCause().getMessage());
            }
        }
    }
}
