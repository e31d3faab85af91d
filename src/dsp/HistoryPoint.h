#pragma once

/** One 128-sample chunk as the history display shows it. */
struct HistoryPoint
{
    float inputDb;      ///< the chunk's input peak, dBFS (silence is about -180)
    float reductionDb;  ///< the chunk's deepest gain reduction, dB, zero or positive
};
