"""haru.Calibration: the library's checks and texts, each form's factors, tables, pickling."""

import pickle

import pytest

import haru


@pytest.mark.parametrize(
    "kwargs, kind, description, pressure",
    [
        ({}, "relative", "none (levels re digital full scale)", None),
        (
            {"sensitivity": -170},
            "sensitivity",
            "full scale 1 V, gain 0 dB, sensitivity -170 dB re 1 V/µPa",
            10**8.5,
        ),
        (
            {"sensitivity": -170, "gain": 6, "full_scale": 2},
            "sensitivity",
            "full scale 2 V, gain 6 dB, sensitivity -170 dB re 1 V/µPa",
            2 * 10 ** (164 / 20),
        ),
        (
            {"end_to_end": 165},
            "end-to-end",
            "end-to-end: digital full scale is 165 dB re 1 µPa",
            10 ** (165 / 20),
        ),
    ],
)
def test_forms(kwargs, kind, description, pressure):
    c = haru.Calibration(**kwargs)
    assert (c.kind, c.description) == (kind, description)
    assert repr(c) == f"haru.Calibration({description})"
    if pressure is None:
        with pytest.raises(haru.HaruError, match="need a calibration"):
            c.pressure_at_full_scale
    else:
        assert c.pressure_at_full_scale == pytest.approx(pressure, rel=1e-12)
    assert pickle.loads(pickle.dumps(c)) == c


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"end_to_end": 170, "gain": 3}, "give it alone"),
        ({"full_scale": 0, "sensitivity": -170}, "must be a positive number of volts, not 0"),
        ({"gain": 10}, "needs a hydrophone sensitivity"),
        ({"sensitivity": float("inf")}, "The sensitivity is not a number"),
        ({"sensitivity": -170, "sensitivity_table": "t.csv"}, "not both"),
    ],
)
def test_settings_refused_in_the_librarys_words(kwargs, text):
    with pytest.raises(haru.HaruError, match=text):
        haru.Calibration(**kwargs)


def test_a_table(tmp_path):
    table = tmp_path / "hydrophone.csv"
    table.write_text("frequency_hz,sensitivity_db\n100,-170\n1000,-160\n")
    c = haru.Calibration(sensitivity_table=table, gain=10)
    assert c.kind == "table" and c.table == [(100.0, -170.0), (1000.0, -160.0)]
    assert c.level_gain_at(550) == pytest.approx(0 - 10 + 165)
    with pytest.raises(haru.HaruError, match="varies with frequency"):
        c.pressure_at_full_scale
    again = pickle.loads(pickle.dumps(c))
    table.unlink()  # the rows travel, not the file
    assert again == c and again.level_gain_at(550) == c.level_gain_at(550)


def test_a_table_that_cannot_be_read(tmp_path):
    bad = tmp_path / "bad.csv"
    bad.write_text("100,-170\n50,-160\n")
    with pytest.raises(haru.HaruError, match="line 2"):
        haru.Calibration(sensitivity_table=bad)
    with pytest.raises(haru.HaruError, match="missing.csv"):
        haru.Calibration(sensitivity_table=tmp_path / "missing.csv")


def test_numbers_only():
    with pytest.raises(TypeError):
        haru.Calibration(sensitivity=True)
    with pytest.raises((TypeError, ValueError)):
        haru.Calibration(sensitivity="loud")
