// Byte packing helpers: what the bytes of the plug-in's formats mean.
// Each helper fixes the meaning of its bytes; the order in which a format
// stores them belongs to that format, so no helper reorders anything.
#ifndef LINEAR_EXCHANGE_BYTE_FUNCTIONS_H
#define LINEAR_EXCHANGE_BYTE_FUNCTIONS_H

namespace linear {

// Stores the bit pattern of value least significant byte first into the
// caller's 4-byte buffer: [0] bits 7-0 ... [3] bits 31-24. Returns float_conv.
unsigned char *float_to_bytes(unsigned char *float_conv, float value);

// The float whose bit pattern is HH HL LH LL, most significant byte first.
float bytes_to_float(unsigned char HH, unsigned char HL, unsigned char LH, unsigned char LL);

// Signed 16-bit value of the byte pair, high byte first: -32768..32767.
int bytes_to_signed_integer(unsigned char H, unsigned char L);

// The signed 16-bit word stored high byte first at bytes[0..1].
inline int word_at(const unsigned char *bytes) { return bytes_to_signed_integer(bytes[0], bytes[1]); }

// High byte: a negative value gets 65536 added, the sum is divided by 256
// truncating toward zero, and the low 8 bits of the quotient are returned.
// Below -65536 this is deliberately not the two's complement bit pattern.
unsigned char signed_integer_to_byte_h(int value);

// Bits 7-0 of the value's two's complement.
unsigned char signed_integer_to_byte_l(int value);

}  // namespace linear

#endif
