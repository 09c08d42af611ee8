// Rectangles on a picture: where a text or a key was drawn, to keep them clear of each other.
#pragma once

namespace haru {

// In pixels: left <= right, top <= bottom.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Whether two boxes share more than an edge.
inline bool overlaps(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether `inner` lies within `outer`, edges included.
inline bool contains(const Box& outer, const Box& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

} // namespace haru
