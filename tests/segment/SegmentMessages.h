// SPDX-License-Identifier: MIT
// The warning messages of the segment exchange as its tests expect them, each spelled once, and
// the checks on a message's text.
#pragma once

#include <string>

namespace vexa::test {

inline const std::wstring kLengthWrong = L"数据长度有误。";
inline const std::wstring kLoadFailed = L"从字节流反序列化IDbObject失败，错误信息：\n";
inline const std::wstring kStoreFailed = L"向字节流序列化IDbObject失败，错误信息：\n";
inline const std::wstring kResetFailed = L"共享内存块重置失败";
inline const std::wstring kCreateError = L"QSharedMemory create error:";
inline const std::wstring kTooLarge = L"序列化后的字节数超过2147483631，共享内存块容纳不下。";
inline const std::wstring kLockFileUnusable = L"共享内存锁文件不可用，未读写共享内存块：";
inline const std::wstring kAnotherKeysSegment = L"共享内存块属于另一个键，未读取：";
inline const std::wstring kKeyTooLong = L"共享内存的键过长：";
inline const std::wstring kForeignKeyFile = L"共享内存的键文件不是本用户的普通文件：";
inline const std::wstring kForeignSegment = L"共享内存块属于另一个用户：";
inline const std::wstring kOtherKeysSegment = L"本键的System V键被另一个键的共享内存块占用：";
inline const std::wstring kCannotAttach = L"共享内存块存在但无法连接：";
inline const std::wstring kNoTempDir = L"共享内存的临时目录不可用：";

template <class Text>
bool StartsWith(const Text& text, const Text& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

}  // namespace vexa::test
