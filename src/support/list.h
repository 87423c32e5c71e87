// The one container of the system: a singly linked list of copies, with a built-in cursor and
// 1-based positions.
//
// Semantics callers rely on:
//  - copying a List copies its header only: the copies share the nodes;
//  - destroying a List overwrites its header with 0xCC and releases no node (the owner calls
//    Clear); Sort depends on this when it drops its temporary list;
//  - a released node is overwritten with 0xCC (Data, then Next) before its storage goes.
// Released nodes are kept in a per-type pool and reused, since the hot-path lists (partners,
// candidates, particles) are filled and emptied at every step. A pooled node is as dead to a
// caller as a freed one. Sanitized builds bypass the pool so that misuse is still reported.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "support/fatal.h"
#include "support/vector.h"

template <class T>
struct ListNode {
    ListNode* Next;
    T Data;
};

// Ends the process with exit 302 after "# Error: List::<operation>, Allocate error".
[[noreturn]] void ListAllocateError(const char* operation);

template <class T>
class List {
public:
    using Node = ListNode<T>;
    using SortMatch = double (*)(const T*, const Vector*);

    int Count = 0;          // number of elements; the only emptiness test
    Node* Begin = nullptr;  // first node
    Node* End = nullptr;    // last node
    Node* Cursor = nullptr; // node that the next Next() returns; null past the end

    List() = default;
    List(const List&) = default;
    List& operator=(const List&) = default;
    ~List() { Poison(); }

    int NumberOfElements() const { return Count; }

    // Returns the first node; the cursor moves to the node after it.
    Node* First() {
        ZBX_CHECK(Begin != nullptr);
        Cursor = Begin->Next;
        return Begin;
    }

    Node* Next() {
        Node* node = Cursor;
        if (node) Cursor = node->Next;
        return node;
    }

    // Node n (n ≤ 1 gives Begin). The cursor stays on that node: Next() returns it again.
    Node* GoTo(int n) {
        Node* node = Begin;
        for (int i = 1; i < n; ++i) node = node->Next;
        Cursor = node;
        return node;
    }

    int Add(const T& value) {
        Node* node = NewNode(value, "Add");
        Append(node);
        return Count;
    }

    int InsertAt(int n, const T& value) {
        if (n < 1 || n > Count + 1) return -1;
        Node* node = NewNode(value, "InsertAt");
        if (n == 1) {
            node->Next = Count == 0 ? nullptr : Begin;
            if (Count == 0) End = node;
            Begin = node;
        } else if (n == Count + 1) {
            Append(node);
            return Count;
        } else {
            Node* before = GoTo(n - 1);
            node->Next = before->Next;
            before->Next = node;
        }
        return ++Count;
    }

    // Unlinks and releases a node of this list. The cursor is not touched: take the next node
    // with Next() before removing the current one.
    void Remove(Node* node) {
        ZBX_CHECK(node != nullptr);
        if (node == Begin) {
            Begin = node->Next;
            if (End == node) End = nullptr;
        } else {
            Node* before = Begin;
            while (before->Next != node) before = before->Next;
            before->Next = node->Next;
            if (End == node) End = before;
        }
        Release(node);
        --Count;
    }

    int RemoveAt(int n) {
        if (n < 1 || n > Count) return -1;
        Node* before = nullptr;
        Node* node = Begin;
        for (int i = 1; i < n; ++i) {
            before = node;
            node = node->Next;
        }
        if (before == nullptr) {
            Begin = node->Next;
        } else {
            before->Next = node->Next;
        }
        if (node == End) End = before;
        Release(node);
        return --Count;
    }

    int Clear() {
        Node* node = Count > 0 ? Begin : nullptr;
        while (node) {
            Node* next = node->Next;
            Release(node);
            node = next;
        }
        Count = 0;
        Begin = End = Cursor = nullptr;
        return 0;
    }

    // Replaces the content by copies of the source's elements. The source is a header copy:
    // its cursor walks, the original list and its nodes stay as they are.
    int Copy(List source) {
        Clear();
        Node* node = source.First();
        int n = source.Count;
        for (int i = 0; i < n; ++i) {
            Add(node->Data);
            node = source.Next();
        }
        return Count;
    }

    // Selection sort by repeated extraction of the minimum of fMatch(element, key): Order 1
    // ascending (ties keep their order), -1 descending (ties reversed). fMatch is called
    // n(n+1)/2 times. The cursor is null afterwards.
    int Sort(SortMatch fMatch, Vector key, int Order) {
        ZBX_CHECK(Order == 1 || Order == -1);
        ZBX_CHECK(fMatch != nullptr);
        if (Count == 0) return 0;
        List sorted;
        while (Count > 0) {
            Node* best = nullptr;
            double bestValue = 1e30;
            for (Node* node = Begin; node; node = node->Next) {
                double value = fMatch(&node->Data, &key);
                if (value < bestValue) {
                    bestValue = value;
                    best = node;
                }
            }
            if (best == nullptr) best = Begin; // no value below 1e30 (e.g. NaN): take the first
            if (Order == 1) {
                sorted.Add(best->Data);
            } else {
                sorted.InsertAt(1, best->Data);
            }
            Remove(best);
        }
        Count = sorted.Count;
        Begin = sorted.Begin;
        End = sorted.End;
        Cursor = nullptr;
        return Count;
    }

    // A copy of the element with the smallest fMatch value below 1e10; the first element when
    // none is below. The cursor is null afterwards.
    template <class K>
    T FindBest(double (*fMatch)(const T*, const K*), K key) {
        Node* node = First();
        Node* best = node;
        double bestValue = 1e10;
        for (; node; node = Next()) {
            double value = fMatch(&node->Data, &key);
            if (value < bestValue) {
                bestValue = value;
                best = node;
            }
        }
        return best->Data;
    }

private:
    struct Pool {
        Node* free = nullptr;
        int size = 0;
    };
#if defined(__SANITIZE_ADDRESS__)
    static constexpr int kPoolLimit = 0;
#else
    static constexpr int kPoolLimit = 1 << 14;
#endif
    static inline Pool pool_;
    static Pool& NodePool() {
        return pool_;
    }

    static Node* NewNode(const T& value, const char* operation) {
        Pool& pool = NodePool();
        void* storage;
        if (pool.free) {
            storage = pool.free;
            pool.free = pool.free->Next;
            --pool.size;
        } else {
            storage = ::operator new(sizeof(Node), std::nothrow);
            if (storage == nullptr) ListAllocateError(operation);
        }
        Node* node = static_cast<Node*>(storage);
        node->Next = nullptr;
        new (&node->Data) T(value);
        return node;
    }

    static void Release(Node* node) {
        node->Data.~T();
        std::memset(static_cast<void*>(&node->Data), 0xCC, sizeof(T));
        std::memset(static_cast<void*>(&node->Next), 0xCC, sizeof(Node*));
        Pool& pool = NodePool();
        if (pool.size < kPoolLimit) {
            node->Next = pool.free;
            pool.free = node;
            ++pool.size;
        } else {
            ::operator delete(static_cast<void*>(node));
        }
    }

    void Append(Node* node) {
        if (Count == 0) {
            Begin = node;
        } else {
            End->Next = node;
        }
        End = node;
        ++Count;
    }

    void Poison() {
        std::memset(static_cast<void*>(&Count), 0xCC, sizeof(Count));
        std::memset(static_cast<void*>(&Begin), 0xCC, sizeof(Begin));
        std::memset(static_cast<void*>(&End), 0xCC, sizeof(End));
        std::memset(static_cast<void*>(&Cursor), 0xCC, sizeof(Cursor));
    }
};
