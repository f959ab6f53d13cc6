// The stages owned by a search or a compound stage.
//
// A ConnectableCollection is a singly linked list of the stages it owns. A new
// member goes to the head, so the list holds the members in the reverse order
// of adding: a collection given A, B, C in that order initialises, configures
// and finishes C, then B, then A. Owners rely on that order (a list added
// last hears each setting first). Destroying the collection deletes every
// member through its virtual destructor.
#ifndef KELVOR_PIPELINE_COLLECTION_H
#define KELVOR_PIPELINE_COLLECTION_H

#include "pipeline/connectable.h"

namespace pipeline {

class ConnectableCollection {
public:
    ConnectableCollection() = default;
    ConnectableCollection(const ConnectableCollection&) = delete;
    ConnectableCollection& operator=(const ConnectableCollection&) = delete;
    // Deletes every member (clear).
    virtual ~ConnectableCollection();

    // Takes ownership of a non-null member and puts it at the head; when
    // the list cannot grow, deletes the member and throws std::bad_alloc.
    void add(Connectable* member);

    // The same operation on every member, in list order.
    void initialise();
    void setProperty(const char* key, void* value);
    void finish();

    // Deletes the members one by one from the head until the list is empty.
    void clear();

    bool empty() const { return head == nullptr; }

private:
    struct Node {
        Node* next;
        Connectable* member;
    };

    Node* head = nullptr;
};

}  // namespace pipeline

#endif
