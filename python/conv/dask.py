"""Many dumps at once, with Dask: on the threads of this process, or on
whatever cluster the current dask.distributed Client points at.

    >>> from dask.distributed import Client
    >>> import conv.dask
    >>> client = Client()                          # or Client("scheduler:8786")
    >>> table = conv.dask.summaries(paths)         # pandas: a row per dump
    >>> points = conv.dask.read_tracks(paths)      # dask: a partition per dump

Each dump is read by one task with conv.read_track, the GIL let go, so a
worker's threads read dumps side by side; the tasks find the files by
their paths, so every worker must see them under the same paths.
"""

import os

import dask
import dask.bag
import dask.dataframe as dd
import numpy as np
import pandas as pd

import conv

__all__ = ["read_tracks", "summaries", "SUMMARY_COLUMNS"]

# The summary's figures, with their pandas types (nullable: a dump that
# failed has none).
SUMMARY_COLUMNS = {
    "points": "Int64", "segments": "Int64", "gaps": "Int64", "gap_ms": "Int64",
    "back_steps": "Int64", "segment_gap_ms": "Int64",
    "first_ms": "Int64", "last_ms": "Int64", "min_ms": "Int64", "max_ms": "Int64",
    "distance_m": "float64", "gap_distance_m": "float64", "moving_ms": "Int64",
    "legs": "Int64", "wild_legs": "Int64",
    "typical_kmh": "float64", "p95_kmh": "float64", "fastest_kmh": "float64",
    "fastest_ms": "Int64",
    "glitches": "Int64", "glitches_position": "Int64", "glitches_time": "Int64",
    "stops": "Int64", "stop_ms": "Int64", "out_of_range": "Int64",
    "lines_not_matched": "Int64", "length_not_matched": "Int64", "dump_bytes": "Int64",
}


def _names(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fsdecode(p) for p in paths]


def _frame(path, names, options, errors):
    try:
        track = conv.read_track(path, **options)
        frame = track.to_pandas()
    except (OSError, EOFError):
        if errors == "raise":
            raise
        frame = conv.Track(path, _empty_columns(), [], {}).to_pandas()
    frame.insert(0, "dump", pd.Categorical([path] * len(frame), categories=names))
    return frame


def _empty_columns():
    return {
        "time_ms": np.empty(0, np.int64), "lat": np.empty(0), "lon": np.empty(0),
        "segment": np.empty(0, np.int32),
        "state": np.empty(0, np.uint8), "distance_m": np.empty(0),
    }


def read_tracks(paths, *, time_from=None, time_to=None, drop_glitches=False,
                errors="raise"):
    """A dask DataFrame of the points of every dump: a partition per dump,
    in the order of paths, with the columns of Track.to_pandas() after the
    column dump (the dump's path, categorical).

    time_from, time_to and drop_glitches as for conv.read_track. A dump
    that cannot be read (OSError) or ends inside a record (EOFError)
    raises its error when its partition is computed; with errors="skip" it
    gives an empty partition instead (conv.dask.summaries() says why).
    """
    if errors not in ("raise", "skip"):
        raise ValueError('errors: use "raise" or "skip"')
    names = _names(paths)
    options = {"time_from": time_from, "time_to": time_to, "drop_glitches": drop_glitches}
    conv._window(time_from, time_to)  # a bad window fails here, at once
    meta = _frame_meta(names)
    return dd.from_map(_frame, names, names=names, options=options, errors=errors,
                       meta=meta, label="conv-read-track", enforce_metadata=False)


def _frame_meta(names):
    frame = conv.Track("", _empty_columns(), [], {}).to_pandas()
    frame.insert(0, "dump", pd.Categorical([], categories=names))
    return frame


def _summary_row(path, options):
    row = {"dump": path, "error": None, "warnings": None}
    try:
        track = conv.read_track(path, **options)
    except (OSError, EOFError, MemoryError) as e:
        row["error"] = e.strerror if isinstance(e, OSError) and e.strerror else str(e)
        return row
    row["warnings"] = len(track.warnings)
    row.update(track.summary)
    return row


def summaries(paths, *, time_from=None, time_to=None, drop_glitches=False):
    """A pandas DataFrame with a row per dump, in the order of paths: dump
    (its path), error (None, or the program's message, as "open a.dump: no
    such file or directory" or "unexpected EOF"),
    warnings (how many), then the figures of Track.summary
    (SUMMARY_COLUMNS), empty where the dump failed. A dump that fails has
    its error in its own row; the others are read all the same.

    Computed with Dask, a task per dump: on the cluster of the current
    dask.distributed Client if there is one, else on this process'
    threads.
    """
    names = _names(paths)
    options = {"time_from": time_from, "time_to": time_to, "drop_glitches": drop_glitches}
    conv._window(time_from, time_to)
    if not names:
        rows = []
    else:
        bag = dask.bag.from_sequence(names, npartitions=len(names))
        rows = bag.map(_summary_row, options).compute()
    table = pd.DataFrame(rows, columns=["dump", "error", "warnings"] + list(SUMMARY_COLUMNS))
    table["warnings"] = table["warnings"].astype("Int64")
    for name, kind in SUMMARY_COLUMNS.items():
        table[name] = table[name].astype(kind)
    return table
