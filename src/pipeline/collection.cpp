#include "pipeline/collection.h"

#include <cassert>

namespace pipeline {

ConnectableCollection::~ConnectableCollection() { clear(); }

void ConnectableCollection::add(Connectable* member)
{
    assert(member != nullptr);
    Node* node;
    try {
        node = new Node{head, member};
    } catch (...) {
        delete member;  // owned from the call on, so a failed add leaks nothing
        throw;
    }
    head = node;
}

void ConnectableCollection::initialise()
{
    for (Node* node = head; node != nullptr; node = node->next) node->member->initialise();
}

void ConnectableCollection::setProperty(const char* key, void* value)
{
    for (Node* node = head; node != nullptr; node = node->next)
        node->member->setProperty(key, value);
}

void ConnectableCollection::finish()
{
    for (Node* node = head; node != nullptr; node = node->next) node->member->finish();
}

void ConnectableCollection::clear()
{
    while (head != nullptr) {
        Node* node = head;
        // Unlink before deleting: a member's destructor must not see itself
        // still listed.
        head = node->next;
        delete node->member;
        delete node;
    }
}

}  // namespace pipeline
