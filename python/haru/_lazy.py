"""A planned span as a dask array: one task per chunk, chunks cut from pieces of files (never
across one) and from gaps (filled without reading anything).

The span is one value of the graph that every chunk's task takes, so that it travels to a worker
once; it pickles as its deployment's members and the request, never as samples.
"""

import uuid

import numpy as np


def read_chunk(span, first, frames, dtype, fill, scale):
    """Frames [first, first + frames) of the span, read on this thread alone (dask runs the
    chunks side by side)."""
    out = np.empty((frames, len(span.channels)), dtype)
    span.read(first, frames, out, fill, scale, 1)
    return out


def fill_chunk(frames, width, fill, dtype):
    return np.full((frames, width), fill, dtype)


def chunk_table(span, frames_per_chunk):
    """(first frame, frames, gap) of each chunk, in order: every segment of the span (a piece of
    one file, or a gap) cut from its start into chunks of at most `frames_per_chunk` frames."""
    segments = span.segments()
    chunks = []
    for offset, frames, gap in zip(
        segments["offset"].tolist(), segments["frames"].tolist(), segments["gap"].tolist()
    ):
        step = frames if frames_per_chunk is None else frames_per_chunk
        for at in range(0, frames, step):
            chunks.append((offset + at, min(step, frames - at), gap))
    return chunks


def span_samples(span, frames_per_chunk, dtype, fill, scale):
    """The span's samples, (frames, channels) of `dtype`, as a dask array."""
    import dask.array as da
    from dask.highlevelgraph import HighLevelGraph

    token = uuid.uuid4().hex
    name = f"haru-samples-{token}"
    span_key = f"haru-span-{token}"
    width = len(span.channels)
    layer = {span_key: span}
    sizes = []
    for i, (first, frames, gap) in enumerate(chunk_table(span, frames_per_chunk)):
        if gap:
            layer[(name, i, 0)] = (fill_chunk, frames, width, fill, dtype)
        else:
            layer[(name, i, 0)] = (read_chunk, span_key, first, frames, dtype, fill, scale)
        sizes.append(frames)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=())
    return da.Array(graph, name, chunks=(tuple(sizes), (width,)), dtype=dtype)
