"""Markdown tables of every command, padded so that they also read well in a terminal, and the
number formats the cells share."""


def fixed(value, digits):
    """A number with this many decimals; None as "-"."""
    if value is None:
        return "-"
    return f"{value:.{digits}f}"


def with_interval(value, low, high, digits):
    """ "12.3 [11.9-12.8]"; without bounds the value alone, "-" without a value."""
    if value is None:
        return "-"
    if low is None or high is None:
        return fixed(value, digits)
    return f"{fixed(value, digits)} [{fixed(low, digits)}-{fixed(high, digits)}]"


def render(header, rows):
    """header: column headings; rows: lists of cells (texts) as long as the header."""
    for row in rows:
        if len(row) != len(header):
            raise ValueError(f"a table row of {len(row)} cells under {len(header)} headings")
    widths = [max(len(str(line[c])) for line in [header, *rows]) for c in range(len(header))]

    def line(cells):
        return "| " + " | ".join(str(cell).ljust(width) for cell, width in zip(cells, widths)) + " |"

    rule = "|-" + "-|-".join("-" * width for width in widths) + "-|"
    return "\n".join([line(header), rule, *(line(row) for row in rows)])
