#pragma once

#include <memory>

#include <microhttpd.h>

namespace pollvane::server {

// Owns one reference to a libmicrohttpd response: the library keeps its own while it sends it.
struct DestroyResponse {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using AutoDestroyResponse = std::unique_ptr<MHD_Response, DestroyResponse>;

}  // namespace pollvane::server
