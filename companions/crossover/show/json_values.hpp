#pragma once

// The pieces crossover's two JSON documents, a sweep's and a workload's,
// are built of: each figure as JSON has it, a row's prediction, every
// window with its case and marks, and a workload's answer; and the
// document written to its file.

#include "companions/crossover/judge/judgement.hpp"
#include "companions/crossover/judge/model.hpp"
#include "companions/crossover/records.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

// Members in the order they are set: a reader of the file finds the
// settings first and the conclusions last.
using json_document = nlohmann::ordered_json;

// A figure as JSON has it: null when unknown, never nan or inf.
json_document json(figure value);
json_document json(const std::optional<bool> &value);
json_document json(const figure_range &value);
json_document json(const model_terms &terms);

// A row's prediction and how far it was, as members to add to the row.
json_document json(const prediction &predicted, const model_check &check);

// What every window and row names of its case: a case of the grid has no
// writes and the pair's 8 bytes, and one past it the sum alone.
struct case_fields {
    std::int64_t hold_ns = 0;
    long writes_per_second = 0;
    long bytes = 8;
    long readers = 1;
};

case_fields grid_fields(const sweep_data &data, std::size_t hold, std::size_t count);
case_fields point_fields(const mix_point &point);

// A kind at a case, as every window and row begins.
json_document json(const sweep_data &data, std::size_t kind, const case_fields &at);

// A window: its case, then its steal, marks and readers' figures.
json_document json(const sweep_data &data, const window_record &win, const case_fields &at, unsigned marks);

// The windows past the grid, each with its readers' retries and torn reads
// and, at a point with writes, its writer's figures.
json_document mixed_windows(const sweep_data &data);

// A workload's answer: its outcome, picks, the kinds starving the writer,
// the ranking, the unmeasured kinds and what each constraint left out.
json_document json(const judgement &judged);

// The document to path, one window or row to a line; false, reported,
// where the file could not be written.
bool write_document(const json_document &all, const char *path);
