# SPDX-License-Identifier: MIT
"""The exception every failure of the library raises."""


class Error(Exception):
    """A failure reported by the library: `text` is its phrase (velmo_status_text),
    `status` the status code (velmo_status)."""

    def __init__(self, text, status=None):
        super().__init__(text)
        self.text = text
        self.status = status
