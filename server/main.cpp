// SPDX-License-Identifier: GPL-3.0-or-later
// lumivocare-server: the study-data server of Lumivocare on loopback.
//
//   lumivocare-server [--listen ADDRESS] [--port PORT] [--data-dir DIR] [--dict-dir DIR]
//   lumivocare-server add-user EMAIL NICKNAME [--data-dir DIR]   (password on standard input)
#include "DictionaryShelf.h"
#include "StudyServer.h"
#include "StudyStore.h"

#include <QDir>
#include <QString>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace lumi::server;

namespace {

// Runs the study-data server, or adds one account to its storage and ends. The command line is
// parsed into one set of options first; a leading positional word then selects the account path,
// and without one the server starts. Both paths open the same database under the data directory
// through one helper. On the server path the order matters: settings, store and dictionaries come
// before the server that uses them, and the stop signals are blocked before the thread that waits
// for them starts.
struct Options {
    std::string listen = "127.0.0.1";
    int port = 8765;
    QString dataDir;
    QString dictDir = QString::fromUtf8(DictionaryShelf::kDefaultDir);
    // The words that are not options, in order: the command first, then its arguments.
    std::vector<std::string> positional;
};

// Answers the exit status 2, so a caller can return it directly; failures while running end with 1
// instead.
int usage(const char* message = nullptr) {
    if (message) std::cerr << "lumivocare-server: " << message << "\n";
    std::cerr
        << "usage: lumivocare-server [--listen ADDRESS] [--port PORT] [--data-dir DIR] [--dict-dir DIR]\n"
           "       lumivocare-server add-user EMAIL NICKNAME [--data-dir DIR]  (password on standard "
           "input)\n";
    return 2;
}

QString defaultDataDir() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
    return base + "/lumivocare/server";
}

// Answers false with an empty error when help is asked for, and with a message when an argument is
// bad.
bool parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // read it again as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--listen") {
            if (!value(o.listen)) return false;
        } else if (a == "--port") {
            if (!value(v)) return false;
            char* end = nullptr;
            const long p = std::strtol(v.c_str(), &end, 10);
            // *end is set when something follows the digits, as in "80x". A number too large for
            // long comes back as LONG_MAX or LONG_MIN and fails the range test.
            if (v.empty() || *end || p < 0 || p > 65535) {
                error = "bad port: " + v;
                return false;
            }
            o.port = int(p);
        } else if (a == "--data-dir") {
            if (!value(v)) return false;
            o.dataDir = QString::fromStdString(v);
        } else if (a == "--dict-dir") {
            if (!value(v)) return false;
            o.dictDir = QString::fromStdString(v);
        } else if (a == "-h" || a == "--help") {
            error = "";
            return false;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    // After the loop, so that an empty --data-dir value also gets the default.
    if (o.dataDir.isEmpty()) o.dataDir = defaultDataDir();
    return true;
}

std::unique_ptr<StudyStore> openStore(const QString& dataDir) {
    if (!QDir().mkpath(dataDir)) {
        std::cerr << "lumivocare-server: cannot create " << dataDir.toStdString() << "\n";
        return nullptr;
    }
    // Applied at every start, to an existing directory too: only the owner can enter it and reach
    // the database files.
    QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::string error;
    auto store = StudyStore::open((dataDir + "/study.sqlite").toStdString(), &error);
    if (!store) std::cerr << "lumivocare-server: cannot open the database: " << error << "\n";
    return store;
}

// At a terminal the echo is off while the line is typed; piped input is read without a prompt. End
// of input gives an empty password, which addUser refuses as too short.
std::string readPassword() {
    const bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << "password: " << std::flush;
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << "\n";
    }
    // Piped text with CRLF line ends leaves a '\r' that would otherwise become part of the
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int addUser(const Options& o) {
    // Three, because the command itself is positional[0].
    if (o.positional.size() != 3) return usage("add-user needs EMAIL and NICKNAME");
    const QString email = QString::fromStdString(o.positional[1]).trimmed().toLower();
    const QString nick = QString::fromStdString(o.positional[2]).trimmed();
    if (!email.contains('@') || email.contains(' ') || nick.isEmpty() || nick.size() > 32)
        return usage("a valid e-mail and a nick name of 1 to 32 characters are needed");
    // Read before the store is opened, so a refused password creates neither directory nor
    // database.
    const std::string password = readPassword();
    if (password.size() < 6) {
        std::cerr << "lumivocare-server: the password needs at least 6 characters\n";
        return 1;
    }
    auto store = openStore(o.dataDir);
    if (!store) return 1;
    switch (store->addAccount(email.toStdString(), nick.toStdString(), password)) {
    case StudyStore::AddResult::Added:
        std::cout << "added " << email.toStdString() << "\n";
        return 0;
    case StudyStore::AddResult::Exists:
        std::cerr << "lumivocare-server: " << email.toStdString() << " already has an account\n";
        return 1;
    case StudyStore::AddResult::Failed:
        break;
    }
    std::cerr << "lumivocare-server: the account could not be stored\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parse(argc, argv, o, error)) return usage(error.empty() ? nullptr : error.c_str());
    if (!o.positional.empty()) {
        if (o.positional[0] == "add-user") return addUser(o);
        return usage(("unknown command " + o.positional[0]).c_str());
    }

    QString settingsError;
    const auto settings = ServerSettings::load(o.dataDir + "/settings.json", &settingsError);
    if (!settings) {
        std::cerr << "lumivocare-server: " << settingsError.toStdString() << "\n";
        return 1;
    }
    auto store = openStore(o.dataDir);
    if (!store) return 1;
    DictionaryShelf shelf(o.dictDir);
    for (const QString& lan : DictionaryShelf::languages())
        if (shelf.usesFallback(lan))
            std::cerr << "lumivocare-server: no dictionary for \"" << lan.toStdString() << "\" in "
                      << o.dictDir.toStdString() << ", using the built-in word list\n";

    // SIGINT and SIGTERM end the server cleanly; they are taken by one waiting thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started from here on inherit this mask. A thread with the signals unblocked could
    // take one by its default action, ending the process before sigwait sees it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    StudyServer server(*store, shelf, *settings);
    const int port = server.bind(o.listen, o.port);
    if (port <= 0) {
        std::cerr << "lumivocare-server: cannot listen on " << o.listen << ":" << o.port << "\n";
        return 1;
    }
    std::thread waiter([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    // Not joined: when serve() ends without a signal, a join would wait on sigwait indefinitely.
    waiter.detach();
    // The socket is listening now: connections wait in its queue until the loop takes them.
    std::cout << "listening on " << o.listen << ":" << port << std::endl;
    return server.serve() ? 0 : 1;
}
