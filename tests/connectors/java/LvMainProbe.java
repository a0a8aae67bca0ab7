// Run through the runtime's CallMain by the connector tests: leaves its
// arguments where the test can read them.
public final class LvMainProbe {
    private LvMainProbe() {
    }

    public static void main(String[] args) {
        if (args.length > 0 && args[0].equals("fail"))
            throw new IllegalStateException("asked to fail");
        System.setProperty("lv.main.ran", String.join("|", args));
    }
}
