// SPDX-License-Identifier: MIT
// OvDataSynchronizationWarnings: every fixed text of the library's warnings, by name, so that a
// host tells one warning from another by comparing DebugWarning::message with a name instead of a
// literal. A text is either a whole message or the start of one, which a reason follows directly
// (Qt's words, a path, a number, a sentence of the library's for people); where a message
// goes on with another named text, the comment says so. The texts of the component Nats are in
// OvDataSynchronizationNatsWarnings.h.
//
//     using Warnings = vexa::OvDataSynchronizationWarnings;
//     if (warning.message == Warnings::kNullDepository) ...              // a whole message
//     if (warning.message.rfind(Warnings::kCreateError, 0) == 0) ...     // a message's start
//
// A WarningText is a std::wstring_view of a text in static storage, and compares, searches and
// converts as one; only the classes of the library's texts make them. The texts are UTF-8 in this
// file, which the compiler must read as such (GCC's and Clang's default). Within 1.x a text never
// changes and keeps its name; texts may be added.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexa {

// One fixed text of a warning of the library, made only by the classes that name them.
class WarningText : public std::wstring_view {
private:
    template <std::size_t N>
    constexpr explicit WarningText(const wchar_t (&text)[N]) noexcept
        : std::wstring_view(text, N - 1) {}

    friend class OvDataSynchronizationWarnings;
    friend class OvDataSynchronizationNatsWarnings;
};

// The texts of the library's warnings: the thread exchange's, then the process exchange's.
class OvDataSynchronizationWarnings {
public:
    OvDataSynchronizationWarnings() = delete;

    // A Producer or Consumer was made without a depository; its Run did nothing.
    static constexpr WarningText kNullDepository{L"pDepository为空!"};
    // A depository of capacity 0 refused an item.
    static constexpr WarningText kCapacityZero{L"m_capacity为0，数据未存入!"};
    // A closed depository refused an item.
    static constexpr WarningText kDepositoryClosed{L"Depository已关闭，数据未存入!"};

    // The NdbObjectSharedMemory has no segment object (never after a normal construction).
    static constexpr WarningText kNullImpl{L"m_opImpl为空。"};
    // Write was given a null object (also NdbObjectNatsKeyValue::Write).
    static constexpr WarningText kNullObject{L"pObject为空。"};
    // The object offers no IDbObject view, so it cannot be serialised (also NATS); ends in "\n".
    static constexpr WarningText kNotStreamable{L"只有IDbObject才支持流化\n"};
    // Start: serialising the object failed (also NATS); ends in "\n", the archive's reason follows.
    static constexpr WarningText kSerialiseFailed{L"向字节流序列化IDbObject失败，错误信息：\n"};
    // The object serialises to more bytes than a segment holds.
    static constexpr WarningText kTooLargeForSegment{
        L"序列化后的字节数超过2147483631，共享内存块容纳不下。"};
    // Write's, after the warning of the failed Reset that begins with kCreateError.
    static constexpr WarningText kResetFailed{L"共享内存块重置失败"};
    // The segment's length field is out of range: not written by Write, or damaged.
    static constexpr WarningText kLengthWrong{L"数据长度有误。"};
    // Start: the segment's trailer names another key; what to do follows.
    static constexpr WarningText kSegmentOfAnotherKey{L"共享内存块属于另一个键，未读取："};
    // Start: the segment's bytes could not be parsed (also NATS); ends in "\n", the reason follows.
    static constexpr WarningText kDeserialiseFailed{L"从字节流反序列化IDbObject失败，错误信息：\n"};

    // Start of every warning of QtSharedMemory::Reset: Qt's text, or one of the texts below.
    static constexpr WarningText kCreateError{L"QSharedMemory create error:"};
    // Start: the key's segment is another user's (Unix); whose it is follows.
    static constexpr WarningText kForeignSegment{L"共享内存块属于另一个用户："};
    // Start: the key's key file is not a regular file of this user (Unix); what it is follows.
    static constexpr WarningText kForeignKeyFile{L"共享内存的键文件不是本用户的普通文件："};
    // Start: another key's segment in use holds this key's System V key (Unix); both files follow.
    static constexpr WarningText kSystemVKeyTaken{L"本键的System V键被另一个键的共享内存块占用："};
    // Start: the key has too many ASCII letters for its key file's name (Unix); the count follows.
    static constexpr WarningText kKeyTooLong{L"共享内存的键过长："};
    // Start: the new segment is not at the key file's System V key, and was removed (Unix).
    static constexpr WarningText kSegmentNotAtKey{
        L"新建的共享内存块不在本键键文件的System V键上："};
    // Start of the reason after kCreateError or kNoTempDir: TMPDIR names no usable directory.
    static constexpr WarningText kTmpdirUnusable{L"TMPDIR is \""};
    // Start: Read found no temporary directory for the key file; the reason follows.
    static constexpr WarningText kNoTempDir{L"共享内存的临时目录不可用："};
    // Start: a segment of the key exists but could not be mapped; Qt's reason follows.
    static constexpr WarningText kCannotAttach{L"共享内存块存在但无法连接："};
    // Start: the key's lock file is unusable, so Write or Read left the segment alone.
    static constexpr WarningText kLockFileUnusable{L"共享内存锁文件不可用，未读写共享内存块："};
    // Start: another holder kept the key's lock until the deadline of Read or Write, which left
    // the segment alone; who holds it follows, where the system shows it.
    static constexpr WarningText kLockHeld{L"共享内存键的锁在期限内一直被占用，未读写共享内存块："};
};

}  // namespace vexa
