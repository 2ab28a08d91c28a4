// A texture pack's replacement image as the texture cache holds it.
#pragma once

namespace zorvik::gpu {

struct Replacement {
    bool upload_failed = false;  // such a replacement no longer stands in for the texture
};

}  // namespace zorvik::gpu
