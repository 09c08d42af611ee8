"""haru.Calibration: how samples become sound pressure, as the levels of the haru tool take it."""

import os

from . import _haru


class Calibration:
    """The calibration of a recorder: a hydrophone sensitivity with the full scale and the gain,
    an end-to-end level, or a sensitivity table.

    ``Calibration(sensitivity=-170, gain=0, full_scale=1)``: p = x · V / 10^((S + G) / 20) µPa for
    a sample x in -1 ... 1, S the sensitivity in dB re 1 V/µPa, G the gain in dB and V the volts at
    digital full scale (gain 0 dB and full scale 1 V unless given).
    ``Calibration(end_to_end=170)``: digital full scale stands for that level in dB re 1 µPa.
    ``Calibration(sensitivity_table="hydrophone.csv")``: lines "frequency_hz,sensitivity_db"; it
    varies with frequency, so it calibrates spectra but not samples (units="uPa" refuses it).
    ``Calibration()`` is none: values stay re full scale.

    The library checks the settings; what it refuses is a HaruError with its text.
    """

    def __init__(
        self, sensitivity=None, gain=None, full_scale=None, end_to_end=None, sensitivity_table=None
    ):
        table = os.fspath(sensitivity_table) if sensitivity_table is not None else None
        self._calibration = _haru.Calibration(
            full_scale=_number("full_scale", full_scale),
            gain=_number("gain", gain),
            sensitivity=_number("sensitivity", sensitivity),
            end_to_end=_number("end_to_end", end_to_end),
            sensitivity_table=table,
        )

    @property
    def kind(self):
        """"relative" (none), "sensitivity", "table" or "end-to-end"."""
        return self._calibration.kind

    @property
    def description(self):
        """The calibration in words, e.g. "full scale 1 V, gain 0 dB, sensitivity -170 dB re
        1 V/µPa"."""
        return self._calibration.description

    @property
    def sensitivity(self):
        """The hydrophone sensitivity in dB re 1 V/µPa, when one value is given."""
        return self._calibration.sensitivity

    @property
    def gain(self):
        return self._calibration.gain

    @property
    def full_scale(self):
        return self._calibration.full_scale

    @property
    def end_to_end(self):
        return self._calibration.end_to_end

    @property
    def table(self):
        """The sensitivity table's rows, each a (frequency, sensitivity) named tuple: Hz and dB re
        1 V/µPa."""
        return self._calibration.table

    def level_gain_at(self, frequency):
        """dB that turn a level re full scale into one re 1 µPa at this frequency (0: none)."""
        return self._calibration.level_gain_at(frequency)

    @property
    def pressure_at_full_scale(self):
        """µPa of a sample at digital full scale (1.0); HaruError for a table or for none."""
        return self._calibration.pressure_at_full_scale()

    def __eq__(self, other):
        if not isinstance(other, Calibration):
            return NotImplemented
        return self._calibration.identity == other._calibration.identity

    def __hash__(self):
        return hash(self._calibration.identity)

    def __repr__(self):
        return f"haru.Calibration({self.description})"

    @classmethod
    def _of(cls, binding):
        """The Calibration that holds a haru._haru.Calibration made elsewhere (from a metadata
        file, say)."""
        calibration = cls.__new__(cls)
        calibration._calibration = binding
        return calibration


def _number(name, value):
    if value is None:
        return None
    if isinstance(value, bool):
        raise TypeError(f"{name} is a number, not {value!r}")
    return float(value)
