// Who the user is, for sessions that choose today's practice: keys, several factors, questions.
#include "Tests/Support/ScriptedServer.h"
#include "Tests/Support/Wrapped.h"

#include <SSHSession/Base64.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <regex>

using namespace std::string_literals;
using SSHPlatform::AlertAnswer;
using testing::HasSubstr;

namespace {

constexpr bool isOldLibrary = LIBSSH2_VERSION_NUM < 0x010b00;
const std::string askForKey = "Asking user for key file password...\n";
const std::string wrong = "Failed. The password does not open the key file.\n";

class KeysTest : public SessionTest {
  protected:
    KeysTest() { options.triesKeysOfToday = options.watchesConnection = true; }

    std::string path(const std::string &name) { return home.directory.path(".ssh/" + name); }

    void make(const std::string &name, const Lines &how, const std::string &passphrase = "") {
        Lines words = {"ssh-keygen", "-q", "-N", passphrase, "-C", name, "-f", path(name)};
        words.insert(words.end(), how.begin(), how.end());
        require(words);
    }

    // Of a start: "" for success, else the account of the keys; how often the user was asked is
    // behind it. The standard keys are missing, unless they are told of.
    std::string start(std::optional<std::string> given = std::nullopt,
                      std::optional<std::string> password = std::nullopt) {
        user->shown.clear();
        const auto session = makeSession(mServer->port(), std::move(password), std::move(given));
        error = nullptr;
        std::string text;
        if (!session->start(&error))
            text = error->localizedFailureReason().value_or("no reason");
        session->stop();
        text = text.substr(0, text.find("\n\nSupported key exchange"));
        text = std::regex_replace(text, std::regex(home.directory.path()), "~");
        const std::regex usual("^(.|\n)*@127.0.0.1.\n|There is no SSH agent.\n|"
                               "The standard key file [^\n]*\n?");
        return std::regex_replace(text, usual, "") +
               (user->shown.empty() ? "" : fmt::format(" asked {}", user->shown.size()));
    }

    static std::string trying(const std::string &name, const char *how = "no password") {
        return fmt::format("Trying to authenticate with key files [[~/.ssh/{0}.pub]] and "
                           "[[~/.ssh/{0}]] and {1}...\n",
                           name, how);
    }
    static std::string identity(const std::string &comment) {
        return "Trying to authenticate with the agent's identity [[" + comment +
               "]] (ssh-ed25519)...\n";
    }
};

class QuestionsTest : public ScriptedServerTest {
  protected:
    QuestionsTest() { options.asksServersQuestions = options.triesFurtherFactors = true; }

    // The reason, or "in", and what the server received.
    std::string start(const std::string &script,
                      std::optional<std::string> password = std::nullopt) {
        user->shown.clear();
        const auto session = sessionAs(script, std::move(password));
        error = nullptr;
        std::string text =
            session->start(&error) ? "in" : error->localizedFailureReason().value_or("no reason");
        session->stop();
        const auto at = text.rfind("keyboard-interactive.");
        text = at == std::string::npos ? text : text.substr(at + 21);
        text.erase(text.find_last_not_of('\n') + 1);
        EXPECT_FALSE(session->isConnected());
        for (const std::string &line : scripted.received())
            text += line == "keepalive" ? "" : " | " + line;
        return text;
    }

    static std::string asks(const std::string &text, bool isSecret = true,
                            const std::string &says = "") {
        return "Authenticate SSH using keybpard-interactive. | " + says +
               "The server asks: " + text + " | OK | Cancel | " +
               (isSecret ? "[alertAccessoryView, unchecked]" : "[alertResponseAccessoryView]");
    }
};

} // namespace

// With a pass phrase and without, and with and without the public key's file.
TEST_F(KeysTest, OfEveryTypeInEveryForm) {
    serverWith("");
    user->typed = "sesame";
    int number = 0;
    for (const Lines &how : std::vector<Lines>{
             {"ed25519"}, {"rsa"}, {"ecdsa"}, {"ecdsa", "-b", "384"}, {"ecdsa", "-b", "521"}})
        for (const std::string form : {"RFC4716", "PEM", "PKCS8"})
            for (const std::string passphrase : {"", "sesame"}) {
                const std::string name = how.back() + form + passphrase;
                Lines all = {"-m", form, "-t"};
                all.insert(all.end(), how.begin(), how.end());
                make(name, all, passphrase);
                mServer->authorize(path(name));
                if (number++ % 3 != 0)
                    std::filesystem::remove(path(name + ".pub"));
                user->answers = {AlertAnswer::FirstButton};
                EXPECT_EQ(start(path(name)), passphrase.empty() ? "" : " asked 1") << name;
            }
    for (const std::string cipher : {"aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
        make(cipher, {"-t", "ed25519", "-Z", cipher}, "sesame");
        mServer->authorize(path(cipher));
        user->answers = {AlertAnswer::FirstButton};
        const bool isReadable = cipher.starts_with("aes") && !isOldLibrary;
        EXPECT_EQ(start(path(cipher)), isReadable ? " asked 1"
                                                  : "Leaving out key file [[~/.ssh/" + cipher +
                                                        "]]. It is encrypted with " + cipher +
                                                        ", which cannot be read.\n");
    }
}

TEST_F(KeysTest, CertificatesBesideAKey) {
    make("authority", {"-t", "ed25519"});
    serverWith("TrustedUserCAKeys " + path("authority.pub") + "\n");
    user->typed = "sesame";
    for (const std::string type : {"ed25519", "ecdsa", "rsa"}) {
        make(type, {"-t", type}, "sesame");
        require({"ssh-keygen", "-q", "-s", path("authority"), "-I", "id", "-n", currentUser(),
                 path(type + ".pub")});
        user->answers = {AlertAnswer::FirstButton};
        if (isOldLibrary && type != "ecdsa")
            EXPECT_THAT(
                start(path(type)),
                testing::MatchesRegex("Leaving out key file \\[\\[~/.ssh/.*-cert.pub\\]\\]. "
                                      "Certificates of the type .*-cert-v01@openssh.com "
                                      "cannot be used.\n(.|\n)*"));
        else
            EXPECT_EQ(start(path(type)), " asked 1");
    }
}

TEST_F(KeysTest, WhatIsNoKeyIsLeftOut) {
    const std::string token = "sk-ssh-ed25519@openssh.com";
    const auto string = [](const std::string &text) {
        return "\0\0\0"s + static_cast<char>(text.size()) + text;
    };
    home.directory.write(".ssh/token",
                         "-----BEGIN OPENSSH PRIVATE KEY-----\n" +
                             SSHPlatform::base64("openssh-key-v1\0"s + string("none") +
                                                 string("none") + string("") + "\0\0\0\1"s +
                                                 string(string(token))) +
                             "\n-----END OPENSSH PRIVATE KEY-----\n");
    serverWith("");
    make("id_ed25519", {"-t", "ed25519"}, "sesame"); // that the server does not know
    make("open", {"-t", "ed25519"});
    std::filesystem::permissions(path("open"), std::filesystem::perms(0644));
    std::filesystem::create_directory(path("directory"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    home.directory.write(".ssh/garbage", std::string(3000, '\xfe'));
    home.directory.write(".ssh/damaged", "-----BEGIN RSA PRIVATE KEY-----\nMIIG\n");
    home.directory.write(".ssh/large", std::string(10 << 20, 'x'));
    const std::string unwanted = trying("id_ed25519") + "Failed.\n";
    for (const auto &[name, reason] : std::vector<std::pair<std::string, std::string>>{
             {"token", "A hardware token holds this key, which only an agent can use."},
             {"open", "Others have rights to it (mode 0644). A private key must be its owner's "
                      "alone (mode 0600)."},
             {"directory", "It is a directory."},
             {"fifo", "It is not a regular file."},
             {"garbage", "It holds no private key, or one of a form that is not known."},
             {"open.pub", "It is a public key; the private one is needed."},
             {"large", "It is larger than 1 MB, which no key is."}})
        EXPECT_EQ(start(path(name)),
                  "Leaving out key file [[~/.ssh/" + name + "]]. " + reason + "\n" + unwanted);
    EXPECT_THAT(start(path("damaged")),
                testing::MatchesRegex("Trying(.|\n)*Failed. The key file is damaged, or of a form "
                                      "that cannot be read. \\(-[0-9]+\\)\n(.|\n)*"));
    EXPECT_EQ(start(path("absent")),
              "The user-specified key file [[~/.ssh/absent]] does not exist.\n" + unwanted);
}

TEST_F(KeysTest, APassPhraseIsAskedForThreeTimesAndOnlyForAKeyThatIsWanted) {
    serverWith("");
    for (const std::string form : {"RFC4716", "PEM"}) {
        const std::string name = form;
        make(name, {"-t", "ecdsa", "-m", form}, "sesame");
        EXPECT_EQ(start(path(name)), trying(name) + "Failed.\n");
        mServer->authorize(path(name));
        const std::string attempt = askForKey + trying(name, "password") + wrong;
        user->typed = "open";
        user->answers.assign(4, AlertAnswer::FirstButton);
        EXPECT_EQ(start(path(name)), attempt + attempt + attempt + " asked 3");
        user->answers = {AlertAnswer::FirstButton, AlertAnswer::SecondButton};
        EXPECT_EQ(start(path(name)),
                  attempt + askForKey + "No password was given. Failing.\n asked 2");
        user->whileShown = [&] { user->typed = user->shown.size() == 2 ? "sesame" : "open"; };
        user->answers.assign(3, AlertAnswer::FirstButton);
        EXPECT_EQ(start(path(name)), " asked 3");
        user->whileShown = nullptr;
    }
}

TEST_F(KeysTest, TheAgentComesBetweenTheGivenKeyAndTheStandardOnes) {
    Lines paths;
    std::string tried;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "agents\x1b" + std::to_string(i);
        make(name, {"-t", "ed25519"});
        paths.push_back(path(name));
    }
    const SshAgent agent(paths);
    serverWith("MaxAuthTries 6\n");
    options.maximumAgentKeys = 4;
    make("given", {"-t", "ed25519"});
    make("id_ed25519", {"-t", "ed25519"});
    mServer->authorize(path("id_ed25519"));
    const std::string given = trying("given") + "Failed.\n";
    for (int i = 0; i < 4; ++i)
        tried += identity("agents?" + std::to_string(i)) + "Failed.\n";
    EXPECT_EQ(start(path("given")), ""); // as its sixth attempt
    std::filesystem::remove(path("id_ed25519"));
    const std::string leftOut = " left out because a server hangs up after a number of attempts.\n";
    EXPECT_EQ(start(path("given")),
              given + tried + "The agent holds 4 more identities, which were" + leftOut);
    options.maximumAgentKeys = 7;
    tried += identity("agents?4");
    EXPECT_EQ(start(path("given")), given + tried + "Failed. The connection has ended.\n");
    // The given key is not tried again, whoever holds it, and needs no pass phrase then.
    std::filesystem::remove(path("given"));
    make("locked", {"-t", "ed25519"});
    require({"ssh-add", "-q", path("locked")});
    require({"ssh-keygen", "-q", "-p", "-P", "", "-N", "sesame", "-f", path("locked")});
    options.maximumAgentKeys = 1;
    EXPECT_EQ(start(path("locked")), identity("locked") +
                                         "Failed.\nThe agent holds 8 more "
                                         "identities, which were" +
                                         leftOut);
    mServer->authorize(path("locked"));
    EXPECT_EQ(start(path("locked")), "");
    // Without the rest of today's practice, too, the limit holds.
    options.triesKeysOfToday = false;
    const auto session = makeSession(mServer->port());
    EXPECT_FALSE(session->_authenticateWithAgent(*session->handshaken(), &error));
    EXPECT_EQ(error->localizedFailureReason(), "SSH could not authenticate using ssh-agent.\nThe "
                                               "agent holds 8 more identities, which were" +
                                                   leftOut);
}

TEST_F(KeysTest, FurtherOnesFollowTheGivenOneInTheirOrder) {
    serverWith("");
    for (const char *name : {"first", "second", "id_ed25519"})
        make(name, {"-t", "ed25519"});
    std::filesystem::copy(path("second"), path("copy"));
    options.furtherKeyFiles = {"~/.ssh/second", path("absent"), path("copy"), path("first"),
                               "~/.ssh/id_ed25519"};
    const std::string given = trying("first") + "Failed.\n" + trying("second") + "Failed.\n" +
                              "The user-specified key file [[~/.ssh/absent]] does not exist.\n";
    const std::string last = trying("id_ed25519") + "Failed.\n";
    EXPECT_THAT(start(path("first")),
                testing::AllOf(testing::StartsWith(given), testing::EndsWith(last)));
    mServer->authorize(path("second"));
    const auto session = makeSession(mServer->port(), {}, path("first"));
    ASSERT_TRUE(session->start(&error)) << mServer->log();
    std::string tried;
    for (const SSHAttempt &attempt : session->facts().attempts)
        tried += std::filesystem::path(attempt.key).filename().string() + ' ' +
                 SSHAttemptResultName(attempt.result) + ", ";
    EXPECT_EQ(tried, "first refused, second accepted, ");
    // A session that tries keys in the old way knows of none but the given one.
    options.triesKeysOfToday = false;
    EXPECT_NE(start(path("first")), "");
}

// At once, so that the question for the methods is saved where it lets the user in; and not again
// in its turn where it does not.
TEST_F(KeysTest, TheGivenKeyIsTriedOnceBeforeTheMethodsAreAsked) {
    serverWith("");
    make("given", {"-t", "ed25519"});
    for (const bool isKnown : {false, true}) {
        if (isKnown)
            mServer->authorize(path("given"));
        wrapped().inject({});
        EXPECT_EQ(start(path("given")), isKnown ? "" : trying("given") + "Failed.\n");
        EXPECT_EQ(wrapped().calls()["libssh2_userauth_list"], isKnown ? 0 : 1);
    }
    const std::string said = mServer->log();
    const auto refusal = said.find("Failed publickey for ");
    EXPECT_NE(refusal, std::string::npos);
    EXPECT_EQ(refusal, said.rfind("Failed publickey for ")) << said;
}

TEST_F(KeysTest, TwoKeysAsTwoFactors) {
    serverWith("AuthenticationMethods publickey,publickey\n");
    make("given", {"-t", "ed25519"});
    make("id_ecdsa", {"-t", "ecdsa"});
    mServer->authorize(path("given"));
    options.triesFurtherFactors = true;
    EXPECT_EQ(start(path("given")),
              trying("given") + "Failed. Key unverified.\n" + trying("id_ecdsa") + "Failed.\n");
    mServer->authorize(path("id_ecdsa"));
    EXPECT_EQ(start(path("given")), "");
}

// For a user who exists as long as the test, through PAM.
TEST_F(KeysTest, AKeyAndAPasswordAsTwoFactors) {
    if (!isRoot() || !std::filesystem::exists("/usr/sbin/useradd"))
        GTEST_SKIP() << "*** two factors are not tested: this takes root ***";
    const std::string name = "sshf" + std::to_string(::getpid());
    make("given", {"-t", "ed25519"});
    ASSERT_TRUE(eventually([&] {
        return runProcess({"useradd", "-M", "-d", "/", "-s", "/bin/sh", name}).status == 0;
    }));
    require({"chpasswd"}, name + ":sesame\n");
    options = SSHSessionOptions::recommended();
    for (const std::string second : {"password", "keyboard-interactive"}) {
        serverWith("UsePAM yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication yes\n"
                   "MaxAuthTries 6\nAuthenticationMethods publickey," +
                   second +
                   "\nAuthorizedKeysCommandUser root\nAuthorizedKeysCommand /usr/bin/cat " +
                   path("given.pub") + "\n");
        for (const std::string password : {"sesame", "wrong", "typed"}) {
            const bool isTyped = password == "typed"; // so that the key comes before all else
            options.watchesConnection = isTyped;
            const auto session =
                makeSession(mServer->port(), isTyped ? std::nullopt : std::optional(password),
                            path("given"), name);
            user->typed = "sesame";
            user->answers = {isTyped ? AlertAnswer::FirstButton : AlertAnswer::SecondButton};
            error = nullptr;
            EXPECT_EQ(session->start(&error), password != "wrong") << summary(error);
            const SSHFacts facts = session->facts();
            EXPECT_EQ(facts.attempts.front().result, SSHAttemptResult::AcceptedInPart);
            EXPECT_EQ(facts.methods, Lines{"publickey"});
            if (password == "wrong") {
                ASSERT_THAT(*error->localizedFailureReason(),
                            HasSubstr("Authenticated by public key exchange as one factor. The "
                                      "server wants more: " +
                                      second + "\n\nFailed to authenticate by " + second));
                EXPECT_EQ(error->cause(), SSHErrorCause::PasswordRefused);
            }
            session->stop();
        }
    }
    EXPECT_TRUE(eventually([&] { return runProcess({"userdel", name}).status == 0; }));
}

TEST_F(QuestionsTest, AreTheUsersToAnswer) {
    struct Case {
        std::string script;
        Lines shown;
        std::string outcome;
        std::optional<std::string> password = std::nullopt;
        int answered = 100;
    };
    const std::string refused = " The server's question was not answered.";
    const std::string tooMany = " The server asked more than 32 questions at once.";
    const std::string odd = R"('|\x1b[2J\nThe server asks: Name?|-\xe2\x80\xaepin\x07\xff: ')";
    const std::string said = "The server says: ?[2J\n    The server asks: Name?\n";
    const std::string first = asks("First:");
    const std::string second = asks("Second:", false);
    const std::string typed = "in | answers [b'typed']";
    const std::string given = "in | answers [b'sesame']";
    for (const Case &each : std::vector<Case>{
             {"'||-Code: '", {asks("Code:")}, typed},
             {"'||-First: |+Second: '", {first, second}, "in | answers [b'typed', b'typed']"},
             {"'||-First: |+Second: ' 1", {first}, refused, {}, 0},
             {"'||-First: |+Second: '", {first, second}, refused, "sesame", 1},
             // The password goes to a question for it, once.
             {"'||-(ada) PassWord: '", {}, given, "sesame"},
             {"'|Hello' '||-Password: '", {}, "in | answers [] | answers [b'sesame']", "sesame"},
             {"'||-Password: ' '||-Password: '",
              {asks("Password:")},
              given + " | answers [b'typed']",
              "sesame"},
             {"'||-One-Time Password for ada: ' '||-New password: '",
              {asks("One-Time Password for ada:"), asks("New password:")},
              typed + " | answers [b'typed']",
              "sesame"},
             {"'||-New password: '", {asks("New password:")}, typed, "sesame"},
             {"'||+Password: '", {asks("Password:", false)}, typed, "sesame"},
             {"1", {asks("Question 0:", true, "The server says: Instruction\n")}, typed, "sesame"},
             // Texts that are not what they seem.
             {odd, {asks("?pin??:", true, said)}, typed},
             {"'||-~10000: '", {asks(std::string(1000, 'x') + " [...]")}, typed},
             {"32", Lines(32, "a question"), "in"},
             {"33", {}, tooMany},
             {"200", {}, tooMany},
             {"1 endless", Lines(20, "a question"),
              " The server kept asking, and was given up after 20 rounds of questions."},
             {"'|Locked' '||-Code: '",
              {asks("Code:")},
              refused + "\nThe server says: Locked",
              {},
              0},
             {"0 endless", {}, "again and again, and was given up after 100 times."}}) {
        SCOPED_TRACE(each.script);
        user->typed = "typed";
        user->answers.assign(static_cast<std::size_t>(each.answered), AlertAnswer::FirstButton);
        EXPECT_THAT(start("keyboard-interactive " + each.script, each.password),
                    HasSubstr(each.outcome));
        if (each.shown.size() >= 20) // too many to be spelt
            user->shown.assign(user->shown.size(), "a question");
        EXPECT_EQ(user->shown, each.shown);
    }
}

TEST_F(QuestionsTest, AndSoIsThePassword) {
    options.asksForPassword = true;
    const std::string asked =
        " | The SSH server wants a password. | OK | Cancel | [alertAccessoryView, unchecked]";
    const std::string either = "password,keyboard-interactive '||-Password: '";
    struct Case {
        std::string script;
        AlertAnswer answer;
        std::string typed;
        std::string outcome;
        Lines questions = {}; // after that for the password
    };
    for (const auto &[script, answer, typed, outcome, questions] : std::vector<Case>{
             {"password", AlertAnswer::FirstButton, "sesame", "in | password b'sesame'"},
             {either, AlertAnswer::FirstButton, "wrong",
              " Authentication failed. | password b'wrong' | answers [b'wrong']"},
             {either, AlertAnswer::SecondButton, "sesame",
              " The server's question was not answered."},
             {"password>keyboard-interactive '||-Password: ' '||+Code: '",
              AlertAnswer::FirstButton,
              "sesame",
              "in | password b'sesame' | answers [b'sesame'] | answers [b'sesame']",
              {asks("Code:", false)}}}) {
        user->typed = typed;
        user->answers.assign(2, answer);
        EXPECT_EQ(start(script), outcome);
        Lines shown = {"Enter the password of " + script + "@127.0.0.1." + asked};
        shown.insert(shown.end(), questions.begin(), questions.end());
        EXPECT_EQ(user->shown, shown);
        if (answer == AlertAnswer::SecondButton) {
            EXPECT_THAT(*error->localizedFailureReason(), HasSubstr("\nNo password was given.\n"));
        }
    }
    EXPECT_EQ(start("password", "given"), "in | password b'given'");
    EXPECT_TRUE(user->shown.empty());
}

TEST_F(QuestionsTest, EndWithTheSession) {
    const auto session = sessionAs("keyboard-interactive '||-Code: |-Again: '");
    user->typed = "typed";
    for (const bool isOnMainThread : {true, false})
        for (const auto &[end, text] :
             std::vector<std::pair<void (SSHSession::*)() noexcept, std::string>>{
                 {&SSHSession::stop, "stopped"}, {&SSHSession::cancel, "cancelled"}})
            for (const bool isEndedByMainThread : {true, false}) {
                user->shown.clear();
                user->answers.assign(2, AlertAnswer::FirstButton);
                user->whileShown = [&, ending = end] {
                    if (isEndedByMainThread)
                        (*session.*ending)();
                    else
                        std::thread([&] { (*session.*ending)(); }).join();
                };
                const auto start = [&] { return session->start(&error); };
                EXPECT_FALSE(isOnMainThread ? start() : elsewhere(start));
                EXPECT_THAT(summary(error), HasSubstr("The session was " + text));
                EXPECT_EQ(user->shown.size(), 1U);
                EXPECT_TRUE(session->isIdle());
            }
    EXPECT_EQ(scripted.received(8), Lines(8, "keepalive"));
}

TEST_F(QuestionsTest, AFactorIsTold) {
    EXPECT_THAT(
        start("password,publickey>publickey", "sesame"),
        testing::AllOf(HasSubstr("methods:\npublic key exchange, password\n\n"),
                       HasSubstr("Authenticated by password as one factor. The server wants "
                                 "more: publickey | password b'sesame'")));
}
