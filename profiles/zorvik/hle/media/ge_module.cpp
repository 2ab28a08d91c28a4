/*
 * Runs the game's display lists synchronously through the single GE state in media_state(). The
 * enqueue and stall handlers record a list in the shared table and call run_ge_list, which
 * connects the sinks, walks the list to its stall address or end, and notes where it stopped.
 * Draws reach the renderer through one sink, block transfers come back into run_block_transfer,
 * and signals are queued with the kernel as guest calls. A list has to be in the table before it
 * is run, since run_ge_list takes only its id. Finished lists leave the table by trimming or by a
 * draw sync.
 */
#include "profiles/zorvik/hle/media/ge_module.h"

#include <chrono>
#include <cstring>

#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/media/photo_mode.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "runtime/error.h"

namespace zorvik {
namespace {

using kestle::AllegrexContext;
using kestle::Runtime;

constexpr std::uint32_t edram_address = 0x04000000;
constexpr std::uint32_t edram_size = 0x00200000;
// Clears the top four address bits, so the uncached form 0x48900000 and the cached 0x08900000 name
// the same place. A stall of 0 stays 0, which means no stall.
constexpr std::uint32_t address_mask = 0x0FFFFFFF;
// Bit 16 of the word handed to the signal sink: set for a FINISH, clear for a SIGNAL.
constexpr std::uint32_t finish_bit = 0x10000;

void finish(AllegrexContext& ctx, std::uint32_t value) { kernel().finish(ctx, value); }

// Drops the oldest finished lists beyond the kept number; lists still
// waiting at a stall always stay.
void trim_done_lists() {
    // Ids only grow and the map is sorted by id, so walking from the front meets the oldest lists
    // first. With 66 finished lists, the two with the lowest ids go.
    std::map<std::int32_t, GeList>& lists = media_state().ge_lists;
    std::size_t done = 0;
    for (const auto& [id, list] : lists) done += list.done ? 1 : 0;
    for (auto it = lists.begin(); it != lists.end() && done > ge_done_lists_kept;) {
        if (it->second.done) {
            // erase gives the next valid position; stepping the erased iterator would be
            // undefined.
            it = lists.erase(it);
            --done;
        } else {
            ++it;
        }
    }
}

// The four words are copied out of the block now, so later changes to the block do not affect this
// id. Ids count up from 0 and are not reused after an unset.
void set_callback(Runtime& runtime, AllegrexContext& ctx) {
    const std::uint32_t block = arg(ctx, 0);
    const kestle::GuestMemory& memory = runtime.memory();
    GeCallback callback{memory.load32(block), memory.load32(block + 4), memory.load32(block + 8),
                        memory.load32(block + 12)};
    MediaState& media = media_state();
    const std::int32_t id = media.next_callback_id++;
    media.ge_callbacks[id] = callback;
    finish(ctx, static_cast<std::uint32_t>(id));
}

void unset_callback(Runtime&, AllegrexContext& ctx) {
    media_state().ge_callbacks.erase(static_cast<std::int32_t>(arg(ctx, 0)));
    finish(ctx, 0);
}

// The entry must be stored before the run, which looks it up by id. The table is trimmed
// afterwards, when the list's done flag is known.
void enqueue(Runtime& runtime, AllegrexContext& ctx) {
    MediaState& media = media_state();
    const std::int32_t id = media.next_list_id++;
    media.ge_lists[id] = GeList{arg(ctx, 0) & address_mask, arg(ctx, 1) & address_mask,
                                static_cast<std::int32_t>(arg(ctx, 2)), false};
    // A list counts once, when it is queued, however many stall updates it takes.
    perf::counters().count_display_list();
    run_ge_list(runtime.memory(), id);
    trim_done_lists();
    finish(ctx, static_cast<std::uint32_t>(id));
}

void update_stall(Runtime& runtime, AllegrexContext& ctx) {
    const std::int32_t id = static_cast<std::int32_t>(arg(ctx, 0));
    std::map<std::int32_t, GeList>& lists = media_state().ge_lists;
    const auto it = lists.find(id);
    if (it == lists.end()) {
        finish(ctx, ge_error_unknown_list);
        return;
    }
    // The new stall has to be in place before the run. A list that stopped at 0x08900100 and gets
    // the stall 0x08900200 walks just the part between them.
    it->second.stall = arg(ctx, 1) & address_mask;
    run_ge_list(runtime.memory(), id);
    trim_done_lists();
    finish(ctx, 0);
}

void list_sync(Runtime&, AllegrexContext& ctx) {
    const std::map<std::int32_t, GeList>& lists = media_state().ge_lists;
    const auto it = lists.find(static_cast<std::int32_t>(arg(ctx, 0)));
    // An unknown id counts as finished, because trimming and draw_sync erase finished lists while
    // the game may still hold their ids. The result 2 is for a list waiting at its stall.
    finish(ctx, it == lists.end() || it->second.done ? 0u : 2u);
}

void draw_sync(Runtime&, AllegrexContext& ctx) {
    // Lists waiting at a stall stay, so update_stall can still continue them.
    std::erase_if(media_state().ge_lists, [](const auto& entry) { return entry.second.done; });
    finish(ctx, 0);
}

// A SIGNAL or FINISH of the list becomes a call of the game's callback,
// delivered by the kernel after the list's system call.
gpu::GeState::SignalSink signal_sink_for(std::int32_t callback_id) {
    const std::map<std::int32_t, GeCallback>& callbacks = media_state().ge_callbacks;
    const auto it = callbacks.find(callback_id);
    // An empty sink, for an id that was never registered or has been unset. Registered ids start
    // at 0, so a negative id also ends here.
    if (it == callbacks.end()) return {};
    // The lambda keeps its own copy, so it does not depend on the map entry, which unset_callback
    // may erase.
    const GeCallback callback = it->second;
    return [callback](std::uint32_t word, std::uint32_t next) {
        const bool is_finish = (word & finish_bit) != 0;
        const std::uint32_t function = is_finish ? callback.finish_function : callback.signal_function;
        // A zero function means the game named no callback for this kind of event.
        if (function == 0) return;
        const std::uint32_t argument = is_finish ? callback.finish_argument : callback.signal_argument;
        // The low 16 bits are the event's number: the word 0x10005 calls the finish function with
        // 5, and 0x00005 the signal function with 5.
        kernel().queue_interrupt(InterruptCall{function, {word & 0xFFFF, argument, next, 0}, {}});
    };
}

}  // namespace

void register_ge(HleRegistrar& registrar) {
    const char* module = "sceGe_user";
    registrar.add(module, "sceGeEdramGetAddr", [](Runtime&, AllegrexContext& ctx) { finish(ctx, edram_address); });
    registrar.add(module, "sceGeEdramGetSize", [](Runtime&, AllegrexContext& ctx) { finish(ctx, edram_size); });
    registrar.add(module, "sceGeEdramSetAddrTranslation", finish_with_zero);
    registrar.add(module, "sceGeSetCallback", set_callback);
    registrar.add(module, "sceGeUnsetCallback", unset_callback);
    registrar.add(module, "sceGeListEnQueue", enqueue);
    // Both calls share a handler, since a list starts inside its own call whatever other lists are
    // waiting at a stall.
    registrar.add(module, "sceGeListEnQueueHead", enqueue);
    registrar.add(module, "sceGeListUpdateStallAddr", update_stall);
    registrar.add(module, "sceGeListSync", list_sync);
    registrar.add(module, "sceGeDrawSync", draw_sync);
    registrar.add(module, "sceGeBreak", finish_with_zero);
    registrar.add(module, "sceGeContinue", finish_with_zero);
}

void run_ge_list(kestle::GuestMemory& memory, std::int32_t id) {
    MediaState& media = media_state();
    const auto found = media.ge_lists.find(id);
    if (found == media.ge_lists.end()) return;
    GeList& list = found->second;
    const auto start = std::chrono::steady_clock::now();
    gpu::GeState& ge = media.ge;
    // Comes before execute, which changes the GE state, so that the state kept is the one the list
    // found.
    keep_display_list(ge, list.current, list.stall);
    // Set on each run, even to an empty sink, so that a list without a callback does not signal
    // through the previous list's one.
    ge.set_signal_sink(signal_sink_for(list.callback));
    // Without a usable renderer the list is still walked: state changes, signals and transfers
    // take effect, and only the drawing is left out.
    if (gpu::VulkanRenderer* renderer = active_renderer()) {
        renderer->begin_display_list();
        ge.set_raw_vertices(renderer->gpu_decode(), renderer->check_gpu_decode());
        // The renderer counts each draw it takes.
        ge.set_draw_sink([renderer, &memory](const gpu::DrawCall& draw) { renderer->submit(draw, memory); });
        // The free camera's view replaces the game camera's in the draws of this list.
        if (const auto& view_hook = photo_mode_services().free_camera_view_hook) ge.set_view_hook(view_hook(memory));
    }
    ge.set_transfer_sink([&memory](const gpu::BlockTransfer& transfer) { run_block_transfer(memory, transfer); });

    bool finished = false;
    try {
        const bool timed = perf::split_enabled();
        // Hides the outer start: this one is in split ticks and covers the walk alone, while the
        // outer one times the whole run.
        const std::uint64_t start = timed ? perf::split_ticks() : 0;
        list.current = ge.execute(memory, list.current, list.stall, finished);
        if (timed) perf::add_split(perf::Split::lists, perf::split_ticks() - start);
    } catch (const kestle::Error& error) {
        const std::string message = error.what();
        log_once("ge-list-error", "[ge] display list aborted: " + (message.empty() ? "Unknown exception" : message));
        // An aborted list counts as finished, so list_sync does not report it as waiting forever
        // and trimming can drop it. Its current address stays where this run began, as the
        // assignment never happened.
        finished = true;
    }
    list.done = finished;
    // These sinks hold a reference to the guest memory and the renderer's pointer, so they are not
    // left in the long-lived GE state after the run.
    ge.set_draw_sink({});
    ge.set_view_hook({});
    ge.set_transfer_sink({});
    perf::counters().add_render_time(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
}

void run_block_transfer(kestle::GuestMemory& memory, const gpu::BlockTransfer& t) {
    // Must come before the copy: pixels the renderer drew at the source address have to be in
    // guest memory for the rows below to pick them up.
    if (gpu::VulkanRenderer* renderer = active_renderer()) renderer->read_back_framebuffer(t.source_address, memory);
    const std::uint64_t length = std::uint64_t{t.width} * t.bytes_per_pixel;
    for (std::uint32_t i = 0; i < t.height; ++i) {
        // Computed in 64 bits so that an address beyond the 32-bit range shows instead of
        // wrapping. With stride 512, 4 bytes per pixel, source x 16 and y 2, row 1 starts (3 * 512
        // + 16) * 4 = 6208 bytes after the source address.
        const std::uint64_t from =
            ((std::uint64_t{i} + t.source_y) * t.source_stride + t.source_x) * t.bytes_per_pixel + t.source_address;
        const std::uint64_t to = ((std::uint64_t{i} + t.destination_y) * t.destination_stride + t.destination_x) *
                                     t.bytes_per_pixel +
                                 t.destination_address;
        std::uint8_t* source = from <= UINT32_MAX ? memory.raw_pointer(static_cast<std::uint32_t>(from), length) : nullptr;
        std::uint8_t* destination =
            to <= UINT32_MAX ? memory.raw_pointer(static_cast<std::uint32_t>(to), length) : nullptr;
        // The check is made for each row, so rows copied before the bad one stay copied.
        if (!source || !destination) {
            log_once("ge-transfer-range", "[ge] block transfer outside guest memory skipped");
            return;
        }
        // memmove, because a row's source and destination may overlap.
        std::memmove(destination, source, length);
    }
    if (gpu::VulkanRenderer* renderer = active_renderer()) renderer->begin_display_list();
}

}  // namespace zorvik
