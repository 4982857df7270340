/*
 * Keeps the texts in a binary search tree that insert() rebalances through rotations and
 * recolouring, so lookups stay logarithmic. A new node is linked first and repaired afterwards by
 * rebalanceAfterInsert(), which climbs through parent links. The root has a null parent, and
 * replaceChild() turns that case into an update of the header. Nodes belong to the tree and are
 * freed by its destructor.
 */
#include "answers/CompactStringTree.h"

#include <new>

#include "tova/tova.h"

namespace zorvcore {

CompactStringTree::CompactStringTree() { header_.parentAndColour = 0; }

CompactStringTree::~CompactStringTree() { destroy(rootNode()); }

void CompactStringTree::destroy(Node* n) {
    while (n) {
        // Recursion covers right subtrees while the loop follows left links. The left link is read
        // before the node is freed, since the node can't be touched afterwards.
        destroy(n->right);
        Node* left = n->left;
        n->~Node();
        tova_delete_size(n, sizeof(Node));
        n = left;
    }
}

bool CompactStringTree::contains(std::u16string_view key) const {
    const Node* n = root();
    while (n) {
        int c = core::compare(key, n->key);
        if (c == 0) return true;
        n = c < 0 ? n->left : n->right;
    }
    return false;
}

bool CompactStringTree::insert(const core::WString& key) {
    Node* parent = nullptr;
    Node* n = rootNode();
    int c = 0;
    while (n) {
        c = core::compare(key, n->key);
        if (c == 0) return false;
        parent = n;
        n = c < 0 ? n->left : n->right;
    }
    Node* z = ::new (tova_new(sizeof(Node))) Node{0, nullptr, nullptr, key};
    // A red node leaves the black height of each path unchanged, so at most a red parent needs
    // repair.
    z->setParent(parent);  // red: colour bit clear
    // c still holds the last comparison, the one with parent, and so picks the side.
    if (!parent)
        setRoot(z);
    else if (c < 0)
        parent->left = z;
    else
        parent->right = z;
    ++size_;
    rebalanceAfterInsert(z);
    return true;
}

void CompactStringTree::replaceChild(Node* parent, Node* oldChild, Node* newChild) {
    if (!parent)
        setRoot(newChild);
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

void CompactStringTree::rotateLeft(Node* x) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->setParent(x);
    Node* p = x->parent();
    // setParent() keeps the colour bit, so a rotation moves nodes without recolouring them.
    y->setParent(p);
    replaceChild(p, x, y);
    y->left = x;
    x->setParent(y);
}

void CompactStringTree::rotateRight(Node* x) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->setParent(x);
    Node* p = x->parent();
    y->setParent(p);
    replaceChild(p, x, y);
    y->right = x;
    x->setParent(y);
}

void CompactStringTree::rebalanceAfterInsert(Node* z) {
    while (Node* p = z->parent()) {
        if (p->isBlack()) break;
        Node* g = p->parent();  // a red node is never the root, so g exists
        bool parentIsLeft = g->left == p;
        Node* uncle = parentIsLeft ? g->right : g->left;
        // With a red uncle, the blackness of g moves down to both children; g turns red and may
        // now clash with its own parent, so the climb goes on from there.
        if (uncle && !uncle->isBlack()) {
            p->setBlack(true);
            uncle->setBlack(true);
            g->setBlack(false);
            z = g;
            continue;
        }
        if (parentIsLeft) {
            // An inner child is first turned into an outer one. With g = c, p = a and z = b, the
            // rotation puts b above a; the names are then swapped, and rotating g leaves b on top
            // of a and c.
            if (z == p->right) {
                rotateLeft(p);
                z = p;
                p = z->parent();
            }
            p->setBlack(true);
            g->setBlack(false);
            rotateRight(g);
        } else {
            if (z == p->left) {
                rotateRight(p);
                z = p;
                p = z->parent();
            }
            p->setBlack(true);
            g->setBlack(false);
            rotateLeft(g);
        }
        // The subtree's top is black again, as g was, so nothing above it needs a change.
        break;
    }
    // Covers both the first node, which skips the loop, and a root reddened by recolouring.
    rootNode()->setBlack(true);
}

int CompactStringTree::validate() const {
    const Node* r = root();
    if (r && !r->isBlack()) return -1;
    return validate(r, nullptr);
}

// An empty subtree counts as 1, so a lone black root gives 2.
int CompactStringTree::validate(const Node* n, const Node* parent) {
    if (!n) return 1;
    if (n->parent() != parent) return -1;
    if (!n->isBlack() && ((n->left && !n->left->isBlack()) || (n->right && !n->right->isBlack()))) return -1;
    if (n->left && core::compare(n->left->key, n->key) >= 0) return -1;
    if (n->right && core::compare(n->right->key, n->key) <= 0) return -1;
    int l = validate(n->left, n), r = validate(n->right, n);
    // Two broken subtrees both return -1 and would pass the equality test alone, hence the sign
    // tests.
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (n->isBlack() ? 1 : 0);
}

}  // namespace zorvcore
