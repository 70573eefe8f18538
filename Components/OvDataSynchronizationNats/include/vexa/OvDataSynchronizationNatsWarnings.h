// SPDX-License-Identifier: MIT
// OvDataSynchronizationNatsWarnings: every fixed text of the warnings of the component Nats
// (NdbObjectNatsKeyValue), by name, as OvDataSynchronizationWarnings.h names the library's.
// NdbObjectNatsKeyValue::Write refuses a null object, one without an IDbObject view and one that
// cannot be serialised with the library's kNullObject, kNotStreamable and kSerialiseFailed, and
// its reads refuse bytes that cannot be parsed with kDeserialiseFailed; every other text is here.
//
//     using NatsWarnings = vexa::OvDataSynchronizationNatsWarnings;
//     if (warning.message.rfind(NatsWarnings::kConnectFailed, 0) == 0) ...
#pragma once

#include "OvDataSynchronizationWarnings.h"

namespace vexa {

class OvDataSynchronizationNatsWarnings {
public:
    OvDataSynchronizationNatsWarnings() = delete;

    // Start: none of the servers could be reached; ends in "\n", the NATS client's text follows.
    static constexpr WarningText kConnectFailed{L"无法连接NATS服务器，错误信息：\n"};
    // Start: the bucket could not be opened or made; ends in "\n", the NATS client's text follows.
    static constexpr WarningText kBucketFailed{
        L"无法打开或创建NATS键值桶OvDataSynchronization，错误信息：\n"};
    // Start: the object and its key exceed a value's limit; the limit, then kValueTooLargeEnd.
    static constexpr WarningText kValueTooLarge{L"序列化后的字节数超过"};
    // The end of the message that kValueTooLarge begins.
    static constexpr WarningText kValueTooLargeEnd{L"，NATS键值容纳不下。"};
    // Start: the servers did not store the value; ends in "\n", the NATS client's text follows.
    static constexpr WarningText kPutFailed{L"向NATS键值桶写入失败，错误信息：\n"};
    // Start: no server answered the read; ends in "\n", the NATS client's text follows.
    static constexpr WarningText kGetFailed{L"从NATS键值桶读取失败，错误信息：\n"};
    // Start: the wait for a newer value failed; ends in "\n", the NATS client's text follows.
    static constexpr WarningText kWatchFailed{L"等待NATS键值更新失败，错误信息：\n"};
    // The bucket was made anew since this object last used it: earlier values may be gone.
    static constexpr WarningText kBucketRenewed{
        L"NATS键值桶OvDataSynchronization已被重新创建，此前的值可能已丢失。"};
    // The key's value does not end in the library's mark: not written through the library.
    static constexpr WarningText kNotLibraryValue{L"NATS键值不是本库写入的对象，未读取。"};
    // The key's value was written under another key.
    static constexpr WarningText kValueOfAnotherKey{L"NATS键值属于另一个键，未读取。"};
    // The key's value holds an object of another database type than NdbObject.
    static constexpr WarningText kNotNdbObject{L"NATS键值中的对象不是NdbObject，未读取。"};
    // Start: the servers kept giving an older revision; the revision, then kStaleRevisionSeen.
    static constexpr WarningText kStaleRevision{L"NATS键值的修订号"};
    // After the revision of kStaleRevision: the revision seen, then kStaleRevisionEnd.
    static constexpr WarningText kStaleRevisionSeen{L"早于本对象见过的"};
    // The end of the message that kStaleRevision begins.
    static constexpr WarningText kStaleRevisionEnd{L"，键值桶可能被清空或重建过，未返回旧对象。"};
};

}  // namespace vexa
