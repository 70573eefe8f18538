// SPDX-License-Identifier: MIT
// `ovds-demo write --nats` and `read --nats`, run as a user runs them, against a server of the
// test's own: the reader, another process, prints the object the writer stored; also through TLS
// with the files the commands take.
#include "NatsServers.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace vexa {
namespace {

// Runs the demo with `arguments` (no quotes needed in them), bounded by coreutils' timeout; its
// exit status, with everything it printed in `output`.
int RunDemo(const std::string& arguments, std::string& output) {
    const std::string command = "timeout 60 '" OVDS_DEMO "' " + arguments + " 2>&1";
    FILE* pPipe = popen(command.c_str(), "r");
    if (pPipe == nullptr) {
        return -1;
    }
    output.clear();
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, pPipe)) > 0) {
        output.append(chunk, count);
    }
    const int status = pclose(pPipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NatsDemo, ReadPrintsWhatWriteStored) {
    support::NatsServers servers(1);
    ASSERT_TRUE(servers.Started()) << servers.Problem();
    const std::string target = "--nats " + servers.Urls() + " --key demo-nats";

    std::string written;
    ASSERT_EQ(RunDemo("write " + target + " --field answer=42 --blob-mib 1", written), 0)
        << written;
    const std::size_t digest = written.find("digest ");
    ASSERT_NE(digest, std::string::npos) << written;

    std::string read;
    ASSERT_EQ(RunDemo("read " + target + " --wait 10", read), 0) << read;
    EXPECT_NE(read.find("answer: integer 42"), std::string::npos) << read;
    EXPECT_NE(read.find(written.substr(digest, 7 + 16)), std::string::npos) << read;

    std::string missing;
    EXPECT_EQ(RunDemo("read --nats " + servers.Urls() + " --key never-written --wait 0.2", missing),
              1);
    EXPECT_NE(missing.find("no object under key \"never-written\""), std::string::npos) << missing;
}

TEST(NatsDemo, CommandsTakeTheTlsFiles) {
    const support::TestCertificates certificates;
    ASSERT_TRUE(certificates.Made()) << certificates.Problem();
    support::NatsServers server(1, certificates.ServerConfig());
    ASSERT_TRUE(server.Started()) << server.Problem();
    const std::string target =
        "--nats tls://127.0.0.1:" + std::to_string(server.Node(0).ClientPort()) +
        " --key demo-tls --nats-ca " + certificates.AuthorityFile() + " --nats-cert " +
        certificates.ClientCertificateFile() + " --nats-key " + certificates.ClientKeyFile();
    std::string written;
    ASSERT_EQ(RunDemo("write " + target + " --field answer=42", written), 0) << written;
    std::string read;
    ASSERT_EQ(RunDemo("read " + target + " --wait 10", read), 0) << read;
    EXPECT_NE(read.find("answer: integer 42"), std::string::npos) << read;
}

}  // namespace
}  // namespace vexa
