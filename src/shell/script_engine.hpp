// How the web process's JavaScript engine is tuned for this program's page.
// Decided before the web context exists; WebKit's processes inherit it.
#pragma once

namespace qm::shell {

// The page's start-up code (the view library drawing the first page, the
// settings and catalogue replies) runs a few thousand times and never again,
// yet at the engine's default warm-up its optimizing tier compiles much of it
// and keeps that code for the life of the page: about 4 MiB of a window that
// needs about 200. A five times longer warm-up leaves start-up code to the
// interpreter and the baseline tier and still optimizes what keeps running
// (the Creator's drawing). A value the user set is kept. Answers whether the
// variable was set here.
bool tune_script_engine();

}  // namespace qm::shell
