"""Statistics, tables and charts of Kestrin's benchmark commands, from the programs' JSON records."""
