// The command line's side of a job of many inputs: the looks given as one
// value for every roll or a comma list used in turn, and --list files of
// inputs with a look on each line. What it makes is plain settings
// (TransitionSettings::rolls and holds) that need no command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transition_settings.h"

// What one --list line, or the command line, says of a roll's look, as
// text: empty where it says nothing.
struct LookText {
    std::string direction, reverse, colour, duration;
};

// One input of a --list file: its path (relative names made relative to
// the list's folder), the look of the roll after it and its hold, if the
// line gives them, and where it was read ("list.txt:3") for messages.
struct ListedInput {
    std::string path;
    LookText look;
    std::string hold;
    std::string where;
};

// Reads a --list file: one input a line, "NAME" or "NAME | KEY=VALUE ...",
// blank lines and lines starting with # left out. Keys: direction,
// reverse (alone, or reverse=yes/no), colour (or color), duration (of the
// roll from this input to the next) and hold (this picture's). Throws
// UserError when the file cannot be read, UsageError for an unknown key.
std::vector<ListedInput> ReadInputList(const std::string& file);

// Each roll's look for `count` inputs: a line's own (`lines`, which may be
// empty), else the item of the command line's list (`given`, each a comma
// list used in turn), else its one value. Throws UsageError naming the
// item that is wrong or has no roll.
std::vector<RollSettings> RollLooks(const LookText& given, const std::vector<LookText>& lines,
                                const std::vector<std::string>& lineNames, size_t count);

// A direction, reverse flag, colour or duration as the options take them;
// `option` names it in messages ("--direction", "list.txt:3: direction").
uint32_t DirectionFrom(const std::string& text, const std::string& option);
bool ReverseFrom(const std::string& text, const std::string& option);
uint32_t ColourFrom(const std::string& text, const std::string& option);
double SecondsFrom(const std::string& text, const std::string& option);

// "left, right, down or up", from the directions table.
std::string DirectionNames();
