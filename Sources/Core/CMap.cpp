/*
 * Walks and balances a red-black tree through its links alone, so no key or value is read here.
 * The caller places a new red leaf and insertRebalance then restores the colours; unlink both
 * takes a node out and repairs the tree. Both rely on the two rotations, which keep the in-order
 * sequence and update the root when the top node changes. The black header stands in for each
 * missing child, so colour tests need no null checks, but its links must not be followed as an
 * entry's.
 */
#include "Core/CMap.h"

namespace zem {

CMapLinks* CMapBase::firstNode() const
{
    // Without this test an empty map would return the header itself, as its left link points back
    // at it.
    if (root == &header)
        return nullptr;
    CMapLinks* n = root;
    while (n->left != &header)
        n = n->left;
    return n;
}

CMapLinks* CMapBase::nextNode(const CMapLinks* node) const
{
    if (!node)
        return nullptr;
    CMapLinks* n = const_cast<CMapLinks*>(node);
    if (n->right != &header) {
        n = n->right;
        while (n->left != &header)
            n = n->left;
        return n;
    }
    // With no right subtree, climb until the step up comes from a left child. In a tree of 2 over
    // 1 and 3, node 1 yields 2, while 3 climbs past 2 to the null parent and ends.
    for (;;) {
        CMapLinks* p = n->parent;
        if (!p)
            return nullptr;
        if (n != p->right)
            return p;
        n = p;
    }
}

// Needs a real right child, which takes x's place; rotateRight needs a real left one.
void CMapBase::rotateLeft(CMapLinks* x)
{
    CMapLinks* y = x->right;
    x->right = y->left;
    // The header is shared by all missing children and unlink may be using its parent link, so it
    // is not written here.
    if (y->left != &header)
        y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void CMapBase::rotateRight(CMapLinks* x)
{
    CMapLinks* y = x->left;
    x->left = y->right;
    if (y->right != &header)
        y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

void CMapBase::insertRebalance(CMapLinks* node)
{
    while (node != root && node->parent->colour == kMapRed) {
        // A red parent is never the root, so the grandparent exists.
        CMapLinks* p = node->parent;
        CMapLinks* g = p->parent;
        if (p == g->left) {
            CMapLinks* uncle = g->right;
            // A missing uncle is the black header and so takes the rotation path.
            if (uncle->colour == kMapRed) {
                p->colour = kMapBlack;
                uncle->colour = kMapBlack;
                g->colour = kMapRed;
                // The black count through g is unchanged, but g is now red and may clash with its
                // own parent, so the check resumes there.
                node = g;
                continue;
            }
            // An inner child is first turned to the outside; rotating g directly would leave two
            // reds in a row.
            if (node == p->right) {
                node = p;
                rotateLeft(node);
                p = node->parent;
            }
            p->colour = kMapBlack;
            g->colour = kMapRed;
            rotateRight(g);
        } else {
            CMapLinks* uncle = g->left;
            if (uncle->colour == kMapRed) {
                p->colour = kMapBlack;
                uncle->colour = kMapBlack;
                g->colour = kMapRed;
                node = g;
                continue;
            }
            if (node == p->left) {
                node = p;
                rotateRight(node);
                p = node->parent;
            }
            // Inserting 1, 2, 3 gets here with p = 2 and g = 1: 2 turns black, 1 red, and the
            // rotation makes 2 the root.
            p->colour = kMapBlack;
            g->colour = kMapRed;
            rotateLeft(g);
        }
    }
    // Covers a first node and a red that recolouring carried to the top.
    root->colour = kMapBlack;
    ++count;
}

void CMapBase::unlink(CMapLinks* z)
{
    // y leaves its place: z itself, or z's in-order successor when z has two
    // children. x is y's only possible child and may be the header, whose
    // parent link then serves the colour fix-up below.
    CMapLinks* y = z;
    if (z->left != &header && z->right != &header) {
        y = z->right;
        while (y->left != &header)
            y = y->left;
    }
    CMapLinks* x = y->left == &header ? y->right : y->left;
    x->parent = y->parent;
    if (!y->parent)
        root = x;
    else if (y == y->parent->left)
        y->parent->left = x;
    else
        y->parent->right = x;

    // Removing a red node changes no path's black count.
    if (y->colour == kMapBlack) {
        // x carries an extra black. Its sibling w is a real node: its side of
        // the tree is at least one black deeper.
        while (x != root && x->colour == kMapBlack) {
            CMapLinks* p = x->parent;
            if (x == p->left) {
                CMapLinks* w = p->right;
                // Rotating a red sibling up gives x a black sibling, which the cases below need.
                if (w->colour == kMapRed) {
                    w->colour = kMapBlack;
                    p->colour = kMapRed;
                    rotateLeft(p);
                    w = p->right;
                }
                if (w->left->colour == kMapBlack && w->right->colour == kMapBlack) {
                    // Both sides of p are now one black short, so the shortage moves up to p.
                    w->colour = kMapRed;
                    x = p;
                } else {
                    // Moves the red child to the far side, where the last rotation needs it.
                    if (w->right->colour == kMapBlack) {
                        w->left->colour = kMapBlack;
                        w->colour = kMapRed;
                        rotateRight(w);
                        w = p->right;
                    }
                    w->colour = p->colour;
                    p->colour = kMapBlack;
                    w->right->colour = kMapBlack;
                    rotateLeft(p);
                    // The shortage is settled; this ends the loop.
                    x = root;
                }
            } else {
                CMapLinks* w = p->left;
                if (w->colour == kMapRed) {
                    w->colour = kMapBlack;
                    p->colour = kMapRed;
                    rotateRight(p);
                    w = p->left;
                }
                if (w->left->colour == kMapBlack && w->right->colour == kMapBlack) {
                    w->colour = kMapRed;
                    x = p;
                } else {
                    if (w->left->colour == kMapBlack) {
                        w->right->colour = kMapBlack;
                        w->colour = kMapRed;
                        rotateLeft(w);
                        w = p->left;
                    }
                    w->colour = p->colour;
                    p->colour = kMapBlack;
                    w->left->colour = kMapBlack;
                    rotateRight(p);
                    x = root;
                }
            }
        }
        // A red x absorbs the extra black here.
        x->colour = kMapBlack;
    }

    // The successor takes z's place, links and colour, so no entry moves in
    // memory.
    if (y != z) {
        // Read z's links only now, since the steps above may have changed them. Erasing 2 from the
        // tree 2 over 1 and 3 has already set z's right link to the header, so 3 does not become
        // its own child.
        y->left = z->left;
        y->right = z->right;
        y->parent = z->parent;
        y->colour = z->colour;
        if (y->left != &header)
            y->left->parent = y;
        if (y->right != &header)
            y->right->parent = y;
        if (!z->parent)
            root = y;
        else if (z == z->parent->left)
            z->parent->left = y;
        else
            z->parent->right = y;
    }
    // The header's parent link is scratch for the fix-up; leave no pointer
    // to a freed node behind.
    header.parent = nullptr;
    --count;
}

}  // namespace zem
