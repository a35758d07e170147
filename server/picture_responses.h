#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include <microhttpd.h>

#include "server/chart_endpoint.h"

namespace pollvane::server {

// The libmicrohttpd responses of the pictures last answered, each made once (its headers set
// once) and queued again for every request of the same link whose answer is the same picture:
// the library counts its references to a response and sends one to many connections at once.
// A fixed number of slots, one response each, a link's slot taken over by another link's: a
// bound with no bookkeeping. Safe from any number of threads.
class PictureResponses {
public:
    // One response, released (MHD_destroy_response) with its last holder.
    using Response = std::shared_ptr<MHD_Response>;
    // Makes the response of a Picture answer, its body borrowing the answer's bytes
    // (MHD_RESPMEM_PERSISTENT); nullptr when it cannot.
    using Make = MHD_Response* (*)(const Answer&);

    PictureResponses() = default;
    PictureResponses(const PictureResponses&) = delete;
    PictureResponses& operator=(const PictureResponses&) = delete;

    // The response for `answer` (a Picture with its link): the one kept for the same link and
    // the same bytes, or one `make` makes now and that is kept in its place. Its body borrows
    // answer.body's bytes: the caller keeps answer.body alive until the library has sent them.
    // nullptr when `make` fails. Throws std::bad_alloc.
    Response For(const Answer& answer, Make make);

private:
    struct Kept {
        LinkMemo::Reading link;                   // held: the slot is found by its address
        std::weak_ptr<const std::string> bytes;   // whose bytes the body borrows, while they live
        Response response;
    };
    static constexpr std::size_t kSlots = 256;

    std::mutex mutex_;
    std::array<std::shared_ptr<const Kept>, kSlots> slots_;
};

}  // namespace pollvane::server
