// Counted handles of the model library.
//
// Expressions, symbols, frames and types are one-pointer handles on shared
// nodes; a node keeps the number of handles on it in its field `count`, and
// the null handle holds no node. `counted_handle` gives the four handle
// classes their copying and releasing: a copy shares the node (count + 1), a
// move hands it over and leaves the source null, an assignment takes the new
// node before it releases the old one (so assigning from a handle that lives
// inside the node released is safe), and the handle that drops the last count
// frees the node with its type's static `dispose`, which may reach into the
// handles the node holds.
//
// The node types are complete only in their own source files. So that no
// other file needs them, the members below are defined in
// counted_handle_impl.h, which only those source files include; each
// instantiates the template for its node type.
#ifndef MODELLIB_MODEL_COUNTED_HANDLE_H
#define MODELLIB_MODEL_COUNTED_HANDLE_H

namespace ZEVO {
// The node types behind the handles (expression.cpp, symbols.cpp, type.cpp).
namespace detail {
struct expression_data;
struct symbol_data;
struct frame_data;
struct type_data;
}

template <typename Node>
class counted_handle {
protected:
    counted_handle() : data(nullptr) {}
    // Shares `node` (count + 1); a null node gives the null handle.
    explicit counted_handle(Node* node);
    counted_handle(const counted_handle& other);
    counted_handle(counted_handle&& other) noexcept : data(other.data) { other.data = nullptr; }
    counted_handle& operator=(const counted_handle& other);
    counted_handle& operator=(counted_handle&& other) noexcept;
    ~counted_handle();

    // Drops one count of `node` (null: nothing); the last one frees it
    // with Node::dispose.
    static void release(Node* node);

    Node* data;

private:
    friend Node;
};

// Instantiated in the node types' own source files only.
extern template class counted_handle<detail::expression_data>;
extern template class counted_handle<detail::symbol_data>;
extern template class counted_handle<detail::frame_data>;
extern template class counted_handle<detail::type_data>;
}

#endif
