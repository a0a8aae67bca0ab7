import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Locale;
import java.util.Properties;
import java.util.Set;

/**
 * JDBC access for Lumivane, called through JNI from the program's JDBC
 * connector. No method lets an exception out: a failure returns 0, null or an
 * empty array and leaves its text for getlastErrorMessage(); a success clears
 * that text. Drivers are found by DriverManager on the class path.
 *
 * Texts shown to the user never carry the URL, which may hold a password.
 */
public final class wexmoor_jdbc {
    private static final int LOGIN_TIMEOUT_SECONDS = 30;
    private static final String[] NO_TEXTS = new String[0];

    // Words that need quoting as names whatever the driver says.
    private static final Set<String> RESERVED = new HashSet<>(Arrays.asList(
        "all", "alter", "and", "as", "by", "case", "check", "column", "constraint", "create",
        "cross", "default", "delete", "desc", "distinct", "drop", "else", "end", "exists", "from",
        "full", "grant", "group", "having", "in", "index", "inner", "insert", "into", "is", "join",
        "key", "left", "like", "limit", "not", "null", "on", "or", "order", "outer", "primary",
        "references", "right", "select", "set", "table", "then", "to", "union", "unique",
        "update", "user", "using", "values", "view", "when", "where", "with"));

    private static String lastError = "";

    // The open result of prepareSql, until finishFetch.
    private static Connection fetchConnection;
    private static Statement fetchStatement;
    private static ResultSet fetchResult;

    private wexmoor_jdbc() {
    }

    private static Connection open(String url, String user, String password) throws SQLException {
        Properties info = new Properties();
        if (user != null && !user.isEmpty())
            info.setProperty("user", user);
        if (password != null && !password.isEmpty())
            info.setProperty("password", password);
        DriverManager.setLoginTimeout(LOGIN_TIMEOUT_SECONDS);
        return DriverManager.getConnection(url, info);
    }

    // The failure's text with the URL cut to its driver part ("jdbc:postgresql:").
    private static String describe(Throwable t, String url) {
        String text = t.getMessage();
        if (text == null || text.isEmpty())
            text = t.getClass().getName();
        if (url != null && !url.isEmpty()) {
            int first = url.indexOf(':');
            int second = first < 0 ? -1 : url.indexOf(':', first + 1);
            String shown = second < 0 ? "(URL)" : url.substring(0, second + 1) + "...";
            text = text.replace(url, shown);
        }
        if (t instanceof SQLException) {
            String state = ((SQLException) t).getSQLState();
            if (state != null && !state.isEmpty())
                text = text + " (SQLSTATE " + state + ")";
        }
        return text;
    }

    public static synchronized int connect(String url, String user, String password) {
        try (Connection c = open(url, user, password)) {
            lastError = "";
            return c.isClosed() ? 0 : 1;
        } catch (Throwable t) {
            lastError = describe(t, url);
            return 0;
        }
    }

    private static boolean isPlainName(String name, DatabaseMetaData md, Set<String> keywords)
        throws SQLException {
        if (name.isEmpty() || !(Character.isLetter(name.charAt(0)) || name.charAt(0) == '_'))
            return false;
        for (int i = 0; i < name.length(); i++) {
            char ch = name.charAt(i);
            if (!(ch < 128 && (Character.isLetterOrDigit(ch) || ch == '_')))
                return false;
        }
        if (keywords.contains(name.toLowerCase(Locale.ROOT)))
            return false;
        // An unquoted name is folded by some servers: keep its case by quoting.
        if (md.storesLowerCaseIdentifiers() && !name.equals(name.toLowerCase(Locale.ROOT)))
            return false;
        if (md.storesUpperCaseIdentifiers() && !name.equals(name.toUpperCase(Locale.ROOT)))
            return false;
        return true;
    }

    private static String quoted(String name, String quote, DatabaseMetaData md,
                                 Set<String> keywords) throws SQLException {
        if (quote == null || quote.trim().isEmpty() || isPlainName(name, md, keywords))
            return name;
        String close = quote.equals("[") ? "]" : quote;
        return quote + name.replace(close, close + close) + close;
    }

    public static synchronized String getTables(String url, String user, String password) {
        try (Connection c = open(url, user, password)) {
            DatabaseMetaData md = c.getMetaData();
            String quote = md.getIdentifierQuoteString();
            Set<String> keywords = new HashSet<>(RESERVED);
            String extra = md.getSQLKeywords();
            if (extra != null)
                for (String word : extra.split(","))
                    keywords.add(word.trim().toLowerCase(Locale.ROOT));
            String current = null;
            try {
                current = c.getSchema();
            } catch (Throwable older) {
                // drivers written before Java 7 have no getSchema
            }
            StringBuilder names = new StringBuilder();
            try (ResultSet rs = md.getTables(c.getCatalog(), null, "%",
                                             new String[] {"TABLE", "VIEW"})) {
                while (rs.next()) {
                    String schema = rs.getString("TABLE_SCHEM");
                    String name = rs.getString("TABLE_NAME");
                    if (name == null)
                        continue;
                    if (schema != null && !schema.isEmpty() && !schema.equals(current))
                        names.append(quoted(schema, quote, md, keywords)).append('.');
                    names.append(quoted(name, quote, md, keywords)).append(';');
                }
            }
            lastError = "";
            return names.length() == 0 ? null : names.toString();
        } catch (Throwable t) {
            lastError = describe(t, url);
            return null;
        }
    }

    public static synchronized int prepareSql(String url, String user, String password,
                                              String sql) {
        finishFetch();
        try {
            fetchConnection = open(url, user, password);
            fetchStatement = fetchConnection.createStatement();
            if (fetchStatement.execute(sql))
                fetchResult = fetchStatement.getResultSet();
            lastError = "";
            return 1;
        } catch (Throwable t) {
            lastError = describe(t, url);
            finishFetch();
            return 0;
        }
    }

    public static synchronized int fetchData() {
        try {
            return fetchResult != null && fetchResult.next() ? 1 : 0;
        } catch (Throwable t) {
            lastError = describe(t, null);
            return 0;
        }
    }

    public static synchronized String[] getData() {
        try {
            if (fetchResult == null)
                return NO_TEXTS;
            int count = fetchResult.getMetaData().getColumnCount();
            String[] row = new String[count];
            for (int i = 0; i < count; i++)
                row[i] = fetchResult.getString(i + 1);
            return row;
        } catch (Throwable t) {
            lastError = describe(t, null);
            return NO_TEXTS;
        }
    }

    public static synchronized int getFieldCount() {
        try {
            return fetchResult == null ? 0 : fetchResult.getMetaData().getColumnCount();
        } catch (Throwable t) {
            lastError = describe(t, null);
            return 0;
        }
    }

    public static synchronized String[] getFieldMetaData() {
        try {
            if (fetchResult == null)
                return NO_TEXTS;
            ResultSetMetaData md = fetchResult.getMetaData();
            String[] fields = new String[md.getColumnCount()];
            for (int i = 0; i < fields.length; i++)
                fields[i] = md.getColumnLabel(i + 1) + "\t" + md.getColumnTypeName(i + 1) + "\t"
                            + md.getPrecision(i + 1) + "\t" + md.getScale(i + 1);
            return fields;
        } catch (Throwable t) {
            lastError = describe(t, null);
            return NO_TEXTS;
        }
    }

    public static synchronized void finishFetch() {
        try {
            if (fetchResult != null)
                fetchResult.close();
        } catch (Throwable ignored) {
            // closing what is gone already
        }
        try {
            if (fetchStatement != null)
                fetchStatement.close();
        } catch (Throwable ignored) {
            // closing what is gone already
        }
        try {
            if (fetchConnection != null)
                fetchConnection.close();
        } catch (Throwable ignored) {
            // closing what is gone already
        }
        fetchResult = null;
        fetchStatement = null;
        fetchConnection = null;
    }

    public static synchronized String getlastErrorMessage() {
        return lastError;
    }
}
