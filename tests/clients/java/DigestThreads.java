// Many Java threads digesting through SunPKCS11 at once, each in sessions of
// its own. Every thread digests one file ROUNDS times with SHA-1 and with MD5,
// fed in pieces of changing sizes. Standard output gets one line per file and
// algorithm, in the form of `openssl dgst -r`, when every round gave the same
// digest, and every other result there too; standard error counts them.
//   java DigestThreads.java CONFIG ROUNDS FILE...   one thread per FILE
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.Provider;
import java.security.Security;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;

public class DigestThreads {
    static final String[] ALGORITHMS = {"SHA-1", "MD5"};

    public static void main(String[] args) throws Exception {
        Provider token = Security.getProvider("SunPKCS11").configure(args[0]);
        int rounds = Integer.parseInt(args[1]);
        List<String> files = List.of(args).subList(2, args.length);
        Map<String, Set<String>> results = new ConcurrentHashMap<>();
        AtomicInteger digests = new AtomicInteger();
        AtomicInteger failures = new AtomicInteger();
        // All threads start together, so that their sessions overlap.
        CyclicBarrier start = new CyclicBarrier(files.size());
        List<Thread> threads = new ArrayList<>();
        for (String file : files) {
            Thread thread = new Thread(() -> {
                try {
                    byte[] data = Files.readAllBytes(Path.of(file));
                    start.await();
                    for (int round = 0; round < rounds; round++) {
                        for (String algorithm : ALGORITHMS) {
                            String result;
                            try {
                                MessageDigest digest = MessageDigest.getInstance(algorithm, token);
                                int piece = 1 + round * 541 % 4096;
                                for (int at = 0; at < data.length; at += piece) {
                                    digest.update(data, at, Math.min(piece, data.length - at));
                                    Thread.yield();
                                }
                                result = HexFormat.of().formatHex(digest.digest());
                                digests.incrementAndGet();
                            } catch (RuntimeException e) {
                                result = "failed: " + e;
                                failures.incrementAndGet();
                            }
                            results.computeIfAbsent(algorithm + " " + file, k -> ConcurrentHashMap.newKeySet())
                                .add(result);
                        }
                    }
                } catch (Exception e) {
                    results.computeIfAbsent("thread " + file, k -> ConcurrentHashMap.newKeySet()).add("failed: " + e);
                    failures.incrementAndGet();
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        for (String algorithm : ALGORITHMS) {
            for (String file : new TreeSet<>(files)) {
                for (String result : results.getOrDefault(algorithm + " " + file, Set.of("no result"))) {
                    System.out.println(result + " *" + file);
                }
            }
        }
        new TreeMap<>(results).forEach((key, value) -> {
            if (key.startsWith("thread ")) {
                value.forEach(result -> System.out.println(key + " " + result));
            }
        });
        System.err.println(files.size() + " threads: " + digests.get() + " digests, " + failures.get() + " failed");
    }
}
