// The members of `counted_handle` (counted_handle.h), for the source files
// that define a node type and instantiate the template for it.
#ifndef MODELLIB_MODEL_COUNTED_HANDLE_IMPL_H
#define MODELLIB_MODEL_COUNTED_HANDLE_IMPL_H

#include "modellib/model/counted_handle.h"

namespace ZEVO {
// Takes one share of an existing node; a null node gives the null handle.
template <typename Node>
counted_handle<Node>::counted_handle(Node* node) : data(node)
{
    if (data) {
        data->count++;
    }
}

template <typename Node>
counted_handle<Node>::counted_handle(const counted_handle& other) : counted_handle(other.data)
{}

// The new node's count goes up before the old one is released, so self-assignment never drops the
// count to zero.
template <typename Node>
counted_handle<Node>& counted_handle<Node>::operator=(const counted_handle& other)
{
    Node* old = data;
    data = other.data;
    if (data) {
        data->count++;
    }
    release(old);
    return *this;
}

template <typename Node>
counted_handle<Node>& counted_handle<Node>::operator=(counted_handle&& other) noexcept
{
    // Without this check, a self-move would null the handle and then release its only node.
    if (this != &other) {
        Node* old = data;
        data = other.data;
        other.data = nullptr;
        release(old);
    }
    return *this;
}

template <typename Node>
counted_handle<Node>::~counted_handle()
{
    release(data);
}

template <typename Node>
void counted_handle<Node>::release(Node* node)
{
    // A null node is ignored. The handle that drops the last count disposes the node.
    if (node && --node->count == 0) {
        Node::dispose(node);
    }
}
}

#endif
