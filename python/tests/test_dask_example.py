"""doc/python.md's dask example, on a LocalCluster of two worker processes."""

import dask_folder  # python/examples, on the path CTest gives
from dask import distributed

import tesserine
from conftest import program_container, words_text


def test_a_folder_round_trips_on_two_workers(tmp_path, program):
    texts = {f"part-{number}.txt": words_text(200_000 + 7919 * number, seed=number) for number in range(6)}
    source = tmp_path / "texts"
    source.mkdir()
    for name, text in texts.items():
        (source / name).write_bytes(text)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        compressed = dask_folder.compress_folder(client, source, tmp_path / "containers")
        restored = dask_folder.restore_folder(client, tmp_path / "containers", tmp_path / "restored")
        workers = client.run(lambda: __import__("os").getpid())
    assert len(set(workers.values())) == 2
    assert sorted(name for name, _, _ in compressed) == sorted(texts)
    assert sorted(restored) == sorted((name, len(text)) for name, text in texts.items())
    for name, text in texts.items():
        container = (tmp_path / "containers" / (name + ".QQ")).read_bytes()
        assert container == tesserine.compress(text)
        assert (tmp_path / "restored" / name).read_bytes() == text
    assert container == program_container(program, tmp_path, text)
