#pragma once

// The reminder to back up the saves at the first start of a new release:
// decided once per run, shown once the game has presented a few frames, as
// the saves page's stage `reminder` inside a modal loop of the menu layer.
// Emulation thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::ui {

enum class ReminderState : std::int32_t { undecided, due, done };

// Asked by the frame hook on every flip while the menu is not over the game.
bool backup_reminder_due();
// Runs the reminder to its end; false when the window was closed meanwhile.
bool run_backup_reminder();

// The release the reminder is settled for: the build id without its
// revision tail.
std::string backup_release();
// The once-per-run decision from the environment, the settings and the
// saves present; records the release when there is no save yet.
ReminderState decide_backup_reminder();
// Whether a due reminder may show, given the frames the renderer presented
// (none without a renderer).
bool reminder_may_show(ReminderState state, std::optional<std::uint64_t> frames_presented);
inline constexpr std::uint64_t kReminderFrames = 30;

}  // namespace zorvik::ui
