// SPDX-License-Identifier: MIT
#include "TestCertificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace vexa::support {

namespace {

const char kCurve[] = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";

}  // namespace

TestCertificates::TestCertificates() {
    const char* pTmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(pTmp != nullptr && *pTmp != '\0' ? pTmp : "/tmp") + "/ovds-tls-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        m_problem = "cannot make a temporary directory";
        return;
    }
    m_directory = pattern;
    const std::string d = m_directory + "/";
    // `openssl req` making the key and the certificate `name`.pem, with `more` arguments.
    const auto request = [&](const std::string& name, const std::string& more) {
        return std::string("req -x509 ") + kCurve + " -keyout " + d + name + ".key -out " + d +
               name + ".pem -subj /CN=ovds-test-" + name + more;
    };
    const std::string signedByTheAuthority = " -CA " + d + "ca.pem -CAkey " + d + "ca.key";
    m_made = Run("the authority", request("ca", "")) &&
             Run("the server's certificate",
                 request("server", " -addext subjectAltName=IP:127.0.0.1,DNS:localhost" +
                                       signedByTheAuthority)) &&
             Run("the client's certificate", request("client", signedByTheAuthority));
}

TestCertificates::~TestCertificates() {
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

std::string TestCertificates::ServerConfig() const {
    return "tls {\n  cert_file: \"" + m_directory + "/server.pem\"\n  key_file: \"" + m_directory +
           "/server.key\"\n  ca_file: \"" + AuthorityFile() + "\"\n  verify: true\n}\n";
}

// Runs `openssl` (found on PATH) with the words of `command` as its arguments (none has a blank
// of its own), its output to a log in the directory; false, saying so in Problem(), when it fails.
bool TestCertificates::Run(const std::string& what, const std::string& command) {
    std::vector<std::string> words{"openssl"};
    std::istringstream split(command);
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string log = m_directory + "/openssl.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::ifstream said(log);
        std::stringstream text;
        text << said.rdbuf();
        m_problem = spawned != 0 ? "cannot run openssl (Debian: openssl)"
                                 : "openssl could not make " + what + ":\n" + text.str();
        return false;
    }
    return true;
}

}  // namespace vexa::support
