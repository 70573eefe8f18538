// SPDX-License-Identifier: MIT
// OwnerPtr: the single-owner pointer in which every owned object crosses an interface.
//
// An owner holds its object together with a deleter, a small separate object reached only
// through DeleterBase, that knows the type the object was adopted as and how to free it. The
// owner never destroys its object by itself: it always asks its deleter. So an object is deleted
// by the deleter its maker attached, whichever module or thread destroys the owner, and an
// interface without a virtual destructor can be owned safely as long as the object was adopted
// as its concrete type and then moved into the owner of the interface.
//
// Empty owners refer to a statically allocated null deleter shared by every thread; its
// operations change nothing, so sharing it needs no lock. Moving, testing and destroying an empty
// owner allocate nothing; adopting an object allocates its deleter.
//
// Thread safety: an owner is used by one thread at a time; a heap deleter belongs to exactly one
// owner at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace vexa {

// How an owner frees its object. A deleter is freed only by its own DeleteSelf, never through a
// pointer to this class, which therefore has no virtual destructor.
class DeleterBase {
public:
    // Forgets the stored object without freeing it.
    virtual void ReleaseObject() = 0;
    // Deletes the stored object, if any, as the type the deleter stores; then forgets it.
    virtual void DeleteObject() = 0;
    // Frees this deleter when IsHeapAllocated() answers true; otherwise does nothing.
    virtual void DeleteSelf() = 0;
    // A new heap deleter for the same stored type, storing nothing. Throws std::bad_alloc.
    virtual DeleterBase* CreateNew() = 0;
    // True for a deleter on the heap, false for a statically allocated one.
    virtual bool IsHeapAllocated() = 0;

protected:
    DeleterBase() = default;
    ~DeleterBase() = default;
    DeleterBase(const DeleterBase&) = default;
    DeleterBase& operator=(const DeleterBase&) = default;
};

// The deleter of objects stored as U. IsNullDeleter is std::integral_constant<bool, true> only
// for the statically allocated null deleters, which store nothing and never free themselves.
template <class U, class IsNullDeleter>
class OwnerPtrDeleter final : public DeleterBase {
public:
    constexpr explicit OwnerPtrDeleter(U* pObject) noexcept : m_pObject(pObject) {}

    void ReleaseObject() override {
        // A null deleter is shared by every thread without a lock: it must never be written.
        if constexpr (!IsNullDeleter::value) {
            m_pObject = nullptr;
        }
    }

    void DeleteObject() override {
        if constexpr (!IsNullDeleter::value) {
            if (m_pObject != nullptr) {
                delete m_pObject;
                m_pObject = nullptr;
            }
        }
    }

    void DeleteSelf() override {
        if (IsHeapAllocated()) {
            delete this;
        }
    }

    DeleterBase* CreateNew() override {
        return new OwnerPtrDeleter<U, std::integral_constant<bool, false>>(nullptr);
    }

    bool IsHeapAllocated() override { return !IsNullDeleter::value; }

private:
    U* m_pObject;
};

// The deleter that empty owners refer to. Constant-initialised, so owners built during static
// initialisation of any module find it ready.
using NullOwnerPtrDeleter = OwnerPtrDeleter<std::nullptr_t, std::integral_constant<bool, true>>;
inline NullOwnerPtrDeleter g_nullOwnerPtrDeleter{nullptr};

template <class T, class D = OwnerPtrDeleter<T, std::integral_constant<bool, false>>, int N = 1>
class OwnerPtr {
public:
    // An empty owner: no object, the null deleter. Allocates nothing.
    OwnerPtr() noexcept : m_pObject(nullptr), m_pDeleter(&g_nullOwnerPtrDeleter) {}

    // Adopts pObject as a T: a new heap deleter of type D will delete it. Adopting null gives an
    // empty owner and allocates nothing. If the deleter cannot be allocated, std::bad_alloc
    // passes to the caller and pObject stays the caller's.
    explicit OwnerPtr(T* pObject)
        : m_pObject(pObject),
          m_pDeleter(pObject == nullptr ? static_cast<DeleterBase*>(&g_nullOwnerPtrDeleter)
                                        : new D(pObject)) {}

    // Adopting a derived object through a base without a virtual destructor would delete it as
    // the base: adopt it as its own type (MakeOwnerPtr) and move that owner into the base's owner.
    // (T is named through U so that the test waits for a call: an owner of a type that is only
    // declared, such as a member in a public header, stays possible.)
    template <class U,
              std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U> &&
                                   !std::has_virtual_destructor_v<std::conditional_t<true, T, U>>,
                               int> = 0>
    explicit OwnerPtr(U* pObject) = delete;

    // Takes over the object and its deleter, which goes on deleting it as the type it was
    // adopted as; the source is left empty. Allocates nothing.
    OwnerPtr(OwnerPtr&& source) noexcept
        : m_pObject(source.m_pObject), m_pDeleter(source.m_pDeleter) {
        source.m_pDeleter = &g_nullOwnerPtrDeleter;
        source.ReleaseOwnership();
    }

    // Move from an owner of T or of a type derived from T that adopted with another deleter
    // type, such as a host's or the platform's: the deleter only decides how an owner adopts.
    template <
        class U, class E, int M,
        std::enable_if_t<
            std::is_convertible_v<U*, T*> && !std::is_same_v<OwnerPtr<U, E, M>, OwnerPtr>, int> = 0>
    OwnerPtr(OwnerPtr<U, E, M>&& source) noexcept
        : m_pObject(source.m_pObject), m_pDeleter(source.m_pDeleter) {
        source.m_pDeleter = &g_nullOwnerPtrDeleter;
        source.ReleaseOwnership();
    }

    // Takes over the source's object as the move constructor does; the object held before is
    // deleted by its own deleter.
    OwnerPtr& operator=(OwnerPtr&& source) noexcept {
        OwnerPtr taken(std::move(source));
        Swap(taken);
        return *this;
    }

    OwnerPtr(const OwnerPtr&) = delete;
    OwnerPtr& operator=(const OwnerPtr&) = delete;

    // Deletes the object, if any, through its deleter, which then frees itself. An empty owner
    // calls nothing.
    ~OwnerPtr() {
        if (m_pObject != nullptr) {
            m_pDeleter->DeleteObject();
            m_pDeleter->DeleteSelf();
            m_pObject = nullptr;
            m_pDeleter = nullptr;
        }
    }

    // Gives up the object without deleting it: the deleter forgets it and frees itself; whoever
    // took the object's address is now answerable for it. Does nothing on an empty owner.
    void ReleaseOwnership() noexcept {
        m_pDeleter->ReleaseObject();
        m_pDeleter->DeleteSelf();
        m_pDeleter = &g_nullOwnerPtrDeleter;
        m_pObject = nullptr;
    }

    explicit operator bool() const noexcept { return m_pObject != nullptr; }
    T* Get() const noexcept { return m_pObject; }
    T* operator->() const noexcept { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    DeleterBase* GetDeleter() const noexcept { return m_pDeleter; }

private:
    template <class U, class E, int M>
    friend class OwnerPtr;

    void Swap(OwnerPtr& other) noexcept {
        T* pObject = m_pObject;
        DeleterBase* pDeleter = m_pDeleter;
        m_pObject = other.m_pObject;
        m_pDeleter = other.m_pDeleter;
        other.m_pObject = pObject;
        other.m_pDeleter = pDeleter;
    }

    T* m_pObject;
    DeleterBase* m_pDeleter;
};

// A new T made from `args`, adopted as a T: its deleter deletes it as a T wherever the owner is
// moved, also into an owner of a base without a virtual destructor. Should the deleter's
// allocation fail, the new object is deleted and std::bad_alloc passes to the caller.
template <class T, class... Args>
OwnerPtr<T> MakeOwnerPtr(Args&&... args) {
    auto pObject = std::make_unique<T>(std::forward<Args>(args)...);
    OwnerPtr<T> owner(pObject.get());
    static_cast<void>(pObject.release());  // `owner` has it now
    return owner;
}

// Moves the source's object into an owner of To when it is a To. On a match the source gives the
// object up (its deleter is freed without deleting it) and the result owns it with a new deleter
// of its own, deleting it as a To with plain delete: the maker's deleter is not kept, so cast
// only an object that delete may free (made with new), never one that its maker's deleter gives
// back to a pool or frees otherwise. On a mismatch, or from an empty source, the result is empty
// and the source keeps its object. The new deleter is allocated before the source lets go, so a
// failed allocation leaves the object with the source.
template <class To, class From>
OwnerPtr<To> DynamicCastOwnerPtr(OwnerPtr<From>& source) {
    static_assert(std::is_polymorphic_v<From>, "DynamicCastOwnerPtr needs a polymorphic source");
    To* pObject = dynamic_cast<To*>(source.Get());
    if (pObject == nullptr) {
        return OwnerPtr<To>();
    }
    OwnerPtr<To> result(pObject);
    source.ReleaseOwnership();
    return result;
}

}  // namespace vexa
