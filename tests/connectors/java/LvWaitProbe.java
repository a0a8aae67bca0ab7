import java.io.FileOutputStream;
import java.io.IOException;

// Leaves a non-daemon thread behind that writes a file a little later: the
// runtime's Wait must not return before that thread ends.
public final class LvWaitProbe {
    private LvWaitProbe() {
    }

    public static void main(String[] args) {
        final String file = args[0];
        Thread late = new Thread(() -> {
            try {
                Thread.sleep(300);
                try (FileOutputStream out = new FileOutputStream(file)) {
                    out.write("done".getBytes("UTF-8"));
                }
            } catch (InterruptedException | IOException e) {
                throw new IllegalStateException(e);
            }
        });
        late.setDaemon(false);
        late.start();
    }
}
