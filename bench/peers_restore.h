// The restore benchmark's buffers and contexts, kept from one of its runs
// to the next (Google Benchmark runs it again while it settles the number
// of rounds).
#pragma once

namespace tesserine_bench {

// Frees them: the compression benchmark calls this first, so that the
// restore's N bytes per contender are not held beside the compressors'
// 8 N bytes each.
void ReleaseRestoreRoom();

}  // namespace tesserine_bench
