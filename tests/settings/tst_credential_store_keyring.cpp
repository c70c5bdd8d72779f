/*
 * Stores, reads and removes secrets through KeychainCredentialStore, first directly, then through
 * a Penwick window, and last while the service process is suspended. The cases share two account
 * names and one keyring, so each starts by removing or overwriting the entries it relies on and
 * leaves both accounts empty when it passes. If initTestCase fails, Qt Test runs none of them.
 */
#include "app/penwick.h"
#include "settings/credential_store.h"
#include "settings_test_util.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTest>
#include <csignal>
#include <sys/types.h>

// Runs against a real Secret Service: the throw-away, unlocked gnome-keyring of scripts/with-keyring.
class TestCredentialStoreKeyring : public QObject
{
    Q_OBJECT

    const QString gemini_account = QStringLiteral("gemini_settings.api_key");
    const QString wordpress_account = QStringLiteral("wordpress_settings.password");

    static QString stored(const QString &account)
    {
        KeychainCredentialStore fresh;
        const CredentialStore::ReadResult r = fresh.read(account);
        return r.status == CredentialStore::ReadResult::Found ? r.value : QStringLiteral("<none>");
    }

private slots:
    void initTestCase()
    {
        // A service that the bus can start on demand is enough; it need not be running yet.
        QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                     || QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
                         QStringLiteral("org.freedesktop.secrets")),
                 "needs a Secret Service: run through scripts/with-keyring");
    }

    void write_read_replace_delete_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("value");
        QTest::newRow("API key") << gemini_account << QStringLiteral("AIzaSyA-0123456789_abcdefghij");
        // The spaces at both ends belong to the password and must come back untrimmed.
        QTest::newRow("Japanese password with spaces") << wordpress_account << QStringLiteral(" 合言葉 と pass ");
        QTest::newRow("long value") << wordpress_account << QString(4096, QLatin1Char('x'));
    }
    void write_read_replace_delete()
    {
        QFETCH(QString, account);
        QFETCH(QString, value);
        KeychainCredentialStore store;
        QString error;
        // Two rows use the WordPress account, so each row clears what an earlier one may have
        // left.
        QVERIFY2(store.remove(account, &error), qPrintable(error));
        QCOMPARE(store.read(account).status, CredentialStore::ReadResult::NotFound);

        QVERIFY2(store.write(account, value, &error), qPrintable(error));
        QCOMPARE(stored(account), value);
        QVERIFY2(store.write(account, QStringLiteral("second"), &error), qPrintable(error));
        QCOMPARE(stored(account), QStringLiteral("second"));

        QVERIFY2(store.remove(account, &error), qPrintable(error));
        QCOMPARE(store.read(account).status, CredentialStore::ReadResult::NotFound);
        // Removing an entry that is already gone counts as success, so callers need not look
        // first.
        QVERIFY2(store.remove(account, &error), qPrintable(error));
    }

    void the_two_accounts_are_separate()
    {
        KeychainCredentialStore store;
        QVERIFY(store.write(gemini_account, QStringLiteral("key"), nullptr));
        QVERIFY(store.write(wordpress_account, QStringLiteral("pw"), nullptr));
        QVERIFY(store.remove(gemini_account, nullptr));
        QCOMPARE(stored(gemini_account), QStringLiteral("<none>"));
        QCOMPARE(stored(wordpress_account), QStringLiteral("pw"));
        QVERIFY(store.remove(wordpress_account, nullptr));
    }

    void the_window_keeps_secrets_in_the_keyring()
    {
        TestEnv t;
        PenwickEnv env = t.env();
        env.credentials = std::make_shared<KeychainCredentialStore>();
        QVERIFY(env.credentials->remove(gemini_account, nullptr));
        QVERIFY(env.credentials->remove(wordpress_account, nullptr));
        t.write_file(QStringLiteral("secret.json"),
                     quoted("{'gemini_settings':{'api_key':'plain-key-77','model':'m'},'lm_studio_settings':{},"
                            "'wordpress_settings':{'username':'u','url':'x'}}"));
        ConsoleCapture captured;
        {
            Penwick w(false, env);
            QCOMPARE(stored(gemini_account), QStringLiteral("plain-key-77"));
            QVERIFY(!t.read_file(QStringLiteral("secret.json")).contains("plain-key-77"));
        }
        // The first window is gone and the file no longer holds the key, so this value can only
        // come from the keyring.
        Penwick again(false, env);
        QCOMPARE(QString::fromStdString(again.secret_data["gemini_settings"]["api_key"].get<std::string>()),
                 QStringLiteral("plain-key-77"));
        // Neither the file nor the keyring has a password, and loading must not invent an empty
        // member for it.
        QVERIFY(!again.secret_data["wordpress_settings"].contains("password"));

        // Saving an empty secret that was loaded before deletes its keyring entry.
        again.secret_data["gemini_settings"]["api_key"] = "";
        QVERIFY(again.save_secret_data());
        QCOMPARE(stored(gemini_account), QStringLiteral("<none>"));
        QVERIFY2(captured.lines().filter(QStringLiteral("[secret]")).isEmpty(), qPrintable(captured.lines().join('\n')));
        QVERIFY(!captured.contains(QStringLiteral("plain-key-77")));
    }

    void a_keyring_that_stops_answering_costs_one_time_out()
    {
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        // kill() with pid 0 would stop the test's own process group, and pid 1 is init, so neither
        // may get through.
        QVERIFY(pid > 1);
        KeychainCredentialStore store(400);
        QVERIFY(store.write(wordpress_account, QStringLiteral("before"), nullptr));

        // A failed check returns early from the test, which would leave the keyring stopped; the
        // destructor wakes it on that path too. A second SIGCONT to a running process changes
        // nothing.
        struct Resume
        {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{pid_t(pid)};
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);

        QElapsedTimer clock;
        clock.start();
        CredentialStore::ReadResult first = store.read(wordpress_account);
        // restart() also zeroes the clock, so the 200 ms check below covers only the write and the
        // read that follow. One more wait of 400 ms would break it.
        const qint64 first_ms = clock.restart();
        QCOMPARE(first.status, CredentialStore::ReadResult::Failed);
        QVERIFY2(first_ms >= 390 && first_ms < 3000, qPrintable(QString::number(first_ms)));
        QVERIFY(first.error.contains(QStringLiteral("400 ms")));

        QString error;
        QVERIFY(!store.write(wordpress_account, QStringLiteral("during"), &error));
        QVERIFY(store.read(wordpress_account).status == CredentialStore::ReadResult::Failed);
        QVERIFY2(clock.elapsed() < 200, "later calls must not wait for a store that already timed out");
        QVERIFY(!error.isEmpty());

        ::kill(pid_t(pid), SIGCONT);
        // The same store object has to recover by itself once the service answers, so this polls
        // for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(store.read(wordpress_account).status, CredentialStore::ReadResult::Found, 10000);
        QCOMPARE(store.read(wordpress_account).value, QStringLiteral("before"));
        QVERIFY(store.remove(wordpress_account, nullptr));
    }
};

QTEST_MAIN(TestCredentialStoreKeyring)
#include "tst_credential_store_keyring.moc"
