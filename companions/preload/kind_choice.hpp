#pragma once

// The kind RWKIND names, read once, at the first need.

enum class served_kind { control, writer_first, mutex, phase_fair, biased };

// The kind of this process. An unknown name, or one this build left out,
// ends the process with status 2, saying so on stderr.
served_kind chosen_kind() noexcept;

// The kind's name, as RWKIND spells it.
const char *kind_name(served_kind kind) noexcept;
