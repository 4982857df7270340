// An ordered set of texts as a red-black tree whose nodes keep their colour
// in the lowest bit of the parent link (set: black). The header node keeps
// the root in its parent link.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Strings.h"

namespace zorvcore {

class CompactStringTree {
public:
    struct Node {
        std::uintptr_t parentAndColour;  // parent pointer | 1 when black
        Node* left;
        Node* right;
        core::WString key;

        Node* parent() const { return reinterpret_cast<Node*>(parentAndColour & ~std::uintptr_t(1)); }
        bool isBlack() const { return parentAndColour & 1; }
        void setParent(Node* p) { parentAndColour = reinterpret_cast<std::uintptr_t>(p) | (parentAndColour & 1); }
        void setBlack(bool black) { parentAndColour = (parentAndColour & ~std::uintptr_t(1)) | (black ? 1 : 0); }
    };

    CompactStringTree();
    ~CompactStringTree();
    CompactStringTree(const CompactStringTree&) = delete;
    CompactStringTree& operator=(const CompactStringTree&) = delete;

    // Inserts the key; false when it is already there.
    bool insert(const core::WString& key);
    bool contains(std::u16string_view key) const;
    std::size_t size() const { return size_; }
    const Node* root() const { return header_.parent(); }

    // Checks the red-black rules and the order; for tests. Returns the black
    // height, or -1 when a rule is broken.
    int validate() const;

private:
    Node* rootNode() { return header_.parent(); }
    void setRoot(Node* n) { header_.setParent(n); }
    void rotateLeft(Node* x);
    void rotateRight(Node* x);
    void rebalanceAfterInsert(Node* z);
    void replaceChild(Node* parent, Node* oldChild, Node* newChild);
    static void destroy(Node* n);
    static int validate(const Node* n, const Node* parent);

    Node header_{};
    std::size_t size_ = 0;
};

}  // namespace zorvcore
