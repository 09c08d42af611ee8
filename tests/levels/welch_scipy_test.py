"""Minute levels against scipy.signal.welch and band means written with numpy."""
import os
import subprocess

import numpy as np
import pytest

netCDF4 = pytest.importorskip("netCDF4")
signal = pytest.importorskip("scipy.signal")

DAY = 1045180800  # 2003-02-14 00:00:00 UTC


def band_means(psd, lower, upper):
    """The mean of a 1-Hz-bin density over each band, bins weighted by their overlap."""
    k = np.arange(len(psd))
    bin_lo = np.maximum(k - 0.5, 0)
    bin_hi = np.minimum(k + 0.5, upper.max())
    out = np.empty(len(lower))
    for b, (lo, hi) in enumerate(zip(lower, upper)):
        overlap = np.clip(np.minimum(hi, bin_hi) - np.maximum(lo, bin_lo), 0, None)
        out[b] = np.sum(overlap * psd) / (hi - lo)
    return out


@pytest.mark.parametrize("rate,minutes", [(2000, 2), (44100, 1)])
def test_minutes_match_scipy_welch(tmp_path, rate, minutes):
    rng = np.random.default_rng(5)
    t = np.arange(rate * 60 * minutes) / rate
    x = rng.normal(0, 2000, t.size) + 6000 * np.sin(2 * np.pi * rate / 7.3 * t)
    samples = np.clip(np.round(x), -32768, 32767).astype("<i2")
    raw = tmp_path / "samples.raw"
    samples.tofile(raw)
    out = tmp_path / "levels.nc"
    subprocess.run([os.environ["LEVELS_FIXTURE"], str(raw), str(rate), str(DAY), str(minutes),
                    str(out)], check=True, timeout=60)

    with netCDF4.Dataset(out) as nc:
        psd = nc["psd"][:].filled(np.nan)
        lower = nc["frequency_lower"][:]
        upper = nc["frequency_upper"][:]
    for m in range(minutes):
        minute = samples[m * 60 * rate:(m + 1) * 60 * rate].astype(np.float64) / 32768
        _, density = signal.welch(minute, rate, window="hann", nperseg=rate, noverlap=rate // 2,
                                  detrend=False, scaling="density")
        expected = 10 * np.log10(band_means(density, lower, upper))
        np.testing.assert_allclose(psd[m], expected, rtol=0, atol=1e-4)
