// SPDX-License-Identifier: MIT
// TestCertificates: a certificate authority made for one test, with a certificate for a server
// on 127.0.0.1 (and localhost) and one for a client, all made with openssl in a private temporary
// directory that the destructor removes. Nothing is kept between runs: no key is in the sources.
//
// Not thread safe: one thread uses an object.
#pragma once

#include <string>

namespace vexa::support {

class TestCertificates {
public:
    // Makes the authority and both certificates (elliptic-curve keys, valid for two days).
    TestCertificates();
    ~TestCertificates();

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool Made() const { return m_made; }
    const std::string& Problem() const { return m_problem; }

    // PEM files.
    std::string AuthorityFile() const { return m_directory + "/ca.pem"; }
    std::string ClientCertificateFile() const { return m_directory + "/client.pem"; }
    std::string ClientKeyFile() const { return m_directory + "/client.key"; }

    // A nats-server tls block: the server's certificate, and the client's verified against the
    // authority (a client without one is refused).
    std::string ServerConfig() const;

private:
    [[nodiscard]] bool Run(const std::string& what, const std::string& command);

    std::string m_directory;
    bool m_made = false;
    std::string m_problem;
};

}  // namespace vexa::support
