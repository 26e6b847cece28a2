// LineCells: horizontal positions along one line of a snapshot, in cells of a monospaced grid.
// (Interim version: counts from cached checkpoints every `spacing` bytes.)
#pragma once

#include "text/store/TextSnapshot.h"

#include <cstddef>
#include <stop_token>
#include <vector>

namespace corvid {

struct CellRules
{
    std::size_t tabCells = 4;
};

std::size_t cellsOf(char32_t codePoint, std::size_t column, const CellRules &rules = {});

class LineCells
{
public:
    static constexpr std::size_t spacing = 4096;
    LineCells() = default;
    std::size_t cellsBefore(const TextSnapshot &text, std::size_t lineStart, std::size_t offset);
    std::size_t offsetAtCell(const TextSnapshot &text, std::size_t lineStart, std::size_t lineEnd,
        std::size_t cell, std::size_t *cellStart = nullptr);
    struct Checkpoint
    {
        std::size_t offset = 0;
        std::size_t cells = 0;
    };
    Checkpoint checkpointBefore(std::size_t lineStart, std::size_t offset) const;
    void edited(std::size_t offset, std::size_t removed, std::size_t inserted);
    void clear();

private:
    std::vector<Checkpoint> checkpoints_;
    std::size_t lineStart_ = 0;
};

std::size_t longestLineCells(const TextSnapshot &text, std::stop_token stop);

} // namespace corvid
