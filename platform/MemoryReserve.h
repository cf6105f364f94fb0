// Address space held back from start-up for the error report: a failure for lack of memory can
// still be described and shown once the reserve is given back.
#pragma once

// Maps the reserve, untouched, so that it costs no memory, only room under an address-space or
// data-size limit.
void holdMemoryReserve();
// Gives the reserve back to the allocator's reach; later calls do nothing.
void releaseMemoryReserve();
