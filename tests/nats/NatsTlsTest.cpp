// SPDX-License-Identifier: MIT
// NdbObjectNatsKeyValue and TLS, against real servers: one whose certificate and whose clients'
// certificates a certificate authority made for the test signs, and which also asks for a token;
// and a plaintext server behind a tls:// URL, which must never get the URL's password.
#include "NdbObjectNatsKeyValue.h"

#include "LoopbackProxy.h"
#include "NatsServers.h"
#include "NatsTestValues.h"
#include "ScopedWarningSink.h"
#include "TestCertificates.h"
#include "TestObjects.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <ostream>
#include <string>

namespace vexa {
namespace {

using support::MakeObject;
using support::NatsServers;
using support::ScopedWarningSink;
using support::TestCertificates;

const char kToken[] = "token-of-the-test";
const std::wstring kConnectFailed = L"无法连接NATS服务器，错误信息：\n";

struct TlsCase {
    const char* name;
    // Fills in what the client is given besides the server's URL.
    std::function<void(const TestCertificates&, NdbObjectNatsKeyValue::Options&)> client;
    std::wstring refusal;  // the Write's warning begins with it; empty: the exchange works
};

void PrintTo(const TlsCase& tlsCase, std::ostream* pStream) { *pStream << tlsCase.name; }

void Trusting(const TestCertificates& certificates, NdbObjectNatsKeyValue::Options& options) {
    options.caFile = certificates.AuthorityFile();
    options.certificateFile = certificates.ClientCertificateFile();
    options.keyFile = certificates.ClientKeyFile();
    options.token = kToken;
}

class NatsTlsTest : public testing::TestWithParam<TlsCase> {};

TEST_P(NatsTlsTest, OnlyAClientThatTrustsTheServerAndIsTrustedExchanges) {
    const TestCertificates certificates;
    ASSERT_TRUE(certificates.Made()) << certificates.Problem();
    NatsServers server(
        1, certificates.ServerConfig() + "authorization { token: \"" + kToken + "\" }\n");
    ASSERT_TRUE(server.Started()) << server.Problem();
    ScopedWarningSink warnings;
    NdbObjectNatsKeyValue::Options options;
    options.serverUrls = "tls://127.0.0.1:" + std::to_string(server.Node(0).ClientPort());
    GetParam().client(certificates, options);
    NdbObjectNatsKeyValue object(L"secured", options);
    const NdbObject written = MakeObject(1);
    if (GetParam().refusal.empty()) {
        ASSERT_TRUE(object.Write(&written));
        const OwnerPtr<NdbObject> opRead = object.Read();
        ASSERT_TRUE(opRead);
        EXPECT_EQ(*opRead, written);
        EXPECT_TRUE(warnings.Messages().empty());
        return;
    }
    EXPECT_FALSE(object.Write(&written));
    const std::vector<std::wstring> messages = warnings.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].compare(0, GetParam().refusal.size(), GetParam().refusal), 0)
        << WideToUtf8(messages[0]);
    EXPECT_EQ(WideToUtf8(messages[0]).find(kToken), std::string::npos);
    std::cout << "[ NOTE ] " << WideToUtf8(messages[0]) << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Clients, NatsTlsTest,
    testing::Values(
        TlsCase{"TrustingAndTrusted", Trusting, L""},
        TlsCase{"WithoutTheAuthority",
                [](const TestCertificates& certificates, NdbObjectNatsKeyValue::Options& options) {
                    Trusting(certificates, options);
                    options.caFile.clear();
                },
                kConnectFailed + L"SSL Error"},
        TlsCase{"WithAWrongToken",
                [](const TestCertificates& certificates, NdbObjectNatsKeyValue::Options& options) {
                    Trusting(certificates, options);
                    options.token = "another-token";
                },
                kConnectFailed},
        TlsCase{"WithoutACertificate",
                [](const TestCertificates& certificates, NdbObjectNatsKeyValue::Options& options) {
                    Trusting(certificates, options);
                    options.certificateFile.clear();
                    options.keyFile.clear();
                },
                kConnectFailed}),
    [](const testing::TestParamInfo<TlsCase>& info) { return info.param.name; });

// A tls:// URL requires TLS: a plaintext server is refused before anything is sent to it, so the
// URL's password never crosses the network in the clear.
TEST(NatsTlsRequired, APlaintextServerBehindATlsUrlIsRefusedAndGetsNoPassword) {
    NatsServers server(1);
    ASSERT_TRUE(server.Started()) << server.Problem();
    support::LoopbackProxy wire(server.Node(0).ClientPort());
    ASSERT_TRUE(wire.Started());
    ScopedWarningSink warnings;
    NdbObjectNatsKeyValue object(
        L"insecure", "tls://user:password-of-the-test@127.0.0.1:" + std::to_string(wire.Port()));
    const NdbObject written = MakeObject(1);
    EXPECT_FALSE(object.Write(&written));
    test::ExpectOneWarning(warnings, test::kWrite,
                           kConnectFailed + L"Secure Connection not available");
    EXPECT_EQ(wire.Recorded().find("password-of-the-test"), std::string::npos);
}

}  // namespace
}  // namespace vexa
