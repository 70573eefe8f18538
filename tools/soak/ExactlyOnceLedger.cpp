#include "ExactlyOnceLedger.h"

namespace vexa::soak {

ExactlyOnceLedger::ExactlyOnceLedger(std::uint32_t producers) {
    for (std::uint32_t i = 0; i < producers; ++i) {
        m_accounts.push_back(std::make_unique<Account>());
    }
}

bool ExactlyOnceLedger::Record(std::uint32_t producer, std::uint64_t sequence) {
    Account& account = *m_accounts.at(producer);
    std::lock_guard<std::mutex> lock(account.mutex);
    if (sequence < account.frontier || !account.ahead.insert(sequence).second) {
        return false;
    }
    while (!account.ahead.empty() && *account.ahead.begin() == account.frontier) {
        account.ahead.erase(account.ahead.begin());
        ++account.frontier;
    }
    return true;
}

bool ExactlyOnceLedger::Complete(std::uint32_t producer, std::uint64_t count) const {
    const Account& account = *m_accounts.at(producer);
    std::lock_guard<std::mutex> lock(account.mutex);
    return account.frontier == count && account.ahead.empty();
}

}  // namespace vexa::soak
