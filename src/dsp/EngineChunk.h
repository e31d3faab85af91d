#pragma once

/** Samples per engine chunk: the longest run the kernels take, the span of one
    history record and of one meter tap. Everything that cuts audio into
    chunks uses this one figure. */
inline constexpr int engineChunkSize = 128;
