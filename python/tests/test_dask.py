"""conv.dask on a cluster of two worker processes: a few dozen dumps of
different sizes, one of them unreadable, one empty and one cut inside a
record; every dump's summary and points against conv.read_track's, and the
failed dumps' errors in their own rows."""

import os

import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import conv
import conv.dask
from conftest import walk_records, write_dump


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                           dashboard_address=None)
    with Client(cluster) as c:
        yield c
    cluster.close()


@pytest.fixture(scope="module")
def dumps(tmp_path_factory, fixtures):
    d = tmp_path_factory.mktemp("fleet")
    paths = [write_dump(d / ("logger%02d.dump" % i), walk_records(37 * i * i, i))
             for i in range(30)]  # from nothing to 31,000 records
    paths += [fixtures[name][0] for name in ("walk", "ride", "tunnel")]
    unreadable = d / "unreadable.dump"
    unreadable.mkdir()
    cut = write_dump(d / "cut.dump", walk_records(100, 99)[:-5])
    empty = write_dump(d / "empty.dump", b"")
    paths[5:5] = [str(unreadable), cut, empty]
    return paths


def test_summaries(client, dumps):
    table = conv.dask.summaries(dumps)
    assert list(table["dump"]) == dumps
    assert len(table) == 36
    by_dump = table.set_index("dump")
    for path in dumps:
        row = by_dump.loc[path]
        try:
            track = conv.read_track(path)
        except OSError as e:
            assert row["error"] == e.strerror == "read %s: is a directory" % path
            assert row[list(conv.dask.SUMMARY_COLUMNS)].isna().all()
            continue
        except EOFError:
            assert row["error"] == "unexpected EOF"
            continue
        assert row["error"] is None
        assert row["warnings"] == len(track.warnings)
        for key, value in track.summary.items():
            assert (pd.isna(row[key]) if value is None else row[key] == value), (path, key)
    assert by_dump.loc[dumps[7], "points"] == 0  # the empty dump
    assert table["points"].sum() > 300000


def test_read_tracks(client, dumps):
    points = conv.dask.read_tracks(dumps, errors="skip", drop_glitches=True)
    assert points.npartitions == len(dumps)
    assert list(points.columns) == ["dump", "time", "lat", "lon", "segment", "state",
                                    "distance_m"]
    frames = points.to_delayed()
    for path, part in zip(dumps, client.compute(frames, sync=True)):
        try:
            want = conv.read_track(path, drop_glitches=True).to_pandas()
        except (OSError, EOFError):
            assert len(part) == 0
            continue
        assert (part["dump"] == path).all()
        pd.testing.assert_frame_equal(part.drop(columns="dump").reset_index(drop=True), want)
    whole = points.compute()
    assert len(whole) == sum(conv.read_track(p).summary["points"] for p in dumps
                             if os.path.isfile(p) and not p.endswith("cut.dump"))
    with pytest.raises(IsADirectoryError, match="is a directory"):
        conv.dask.read_tracks(dumps[:6]).compute()
    with pytest.raises(ValueError, match="not later than time_from"):
        conv.dask.read_tracks(dumps, time_from="2024-01-01T00:00:00Z",
                              time_to="2023-01-01T00:00:00Z")
