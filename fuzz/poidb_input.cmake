# Packs a POI database into one input of the POI fuzz target, as hex text for
# fuzz_hex2bin: the 16-bit length of the choice bytes, those bytes, the 32-bit length of
# the index file, the index and the data file.
#   cmake -DCHOICES=<hex digits> -DINDEX=<Korea.vpi> -DDATA=<Korea.vpd>
#         [-DDATA_AT=<byte offset> -DDATA_BYTES=<hex digits>] -DOUT=<file.hex> -P poidb_input.cmake
# DATA_BYTES replace as many bytes of the data file at DATA_AT (a record's point).
function(le_hex value bytes out)
  set(hex "")
  foreach(i RANGE 1 ${bytes})
    math(EXPR low "${value} % 256")
    math(EXPR value "${value} / 256")
    math(EXPR hi "${low} / 16")
    math(EXPR lo "${low} % 16")
    string(SUBSTRING "0123456789abcdef" ${hi} 1 h)
    string(SUBSTRING "0123456789abcdef" ${lo} 1 l)
    string(APPEND hex "${h}${l}")
  endforeach()
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

string(LENGTH "${CHOICES}" choice_digits)
math(EXPR choice_bytes "${choice_digits} / 2")
file(SIZE ${INDEX} index_bytes)
file(READ ${INDEX} index HEX)
file(READ ${DATA} data HEX)
if(DATA_BYTES)
  string(LENGTH "${DATA_BYTES}" digits)
  math(EXPR at "${DATA_AT} * 2")
  math(EXPR after "${at} + ${digits}")
  string(SUBSTRING "${data}" 0 ${at} before)
  string(SUBSTRING "${data}" ${after} -1 rest)
  set(data "${before}${DATA_BYTES}${rest}")
endif()
le_hex(${choice_bytes} 2 choice_length)
le_hex(${index_bytes} 4 index_length)
file(WRITE ${OUT} "${choice_length}\n${CHOICES}\n${index_length}\n${index}\n${data}\n")
