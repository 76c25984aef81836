#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (fuzz/) from the vectors the
tests hold, worked out by hand or with Python's zlib and struct.

Run from this folder: python3 make_seeds.py
"""
import os
import struct
import zlib


def le32(n):
    return struct.pack('<i', n)


def body(data, announced=None):
    size = len(data) if announced is None else announced
    return struct.pack('>I', size) + zlib.compress(data, 9)


def entry(path, packed):
    return le32(len(path)) + path + le32(len(packed)) + packed


def header(info=b'x'):
    return b'KestBook010' + le32(len(info)) + info


def zeros_body(size, announced):
    z = zlib.compressobj(9)
    out = z.compress(bytes(size)) + z.flush()
    return struct.pack('>I', announced) + out


def hexbytes(text):
    return bytes.fromhex(text.replace(' ', ''))


archive = {
    'tiny': hexbytes('4b657374426f6f6b3031300400000054696e7905000000612e7478741200'
                     '00000000000678dacb48cdc9c9e70200084b021f090000007375625c62'
                     '2e62696e100000000000000478da636064fa0f00010a0103'),
    'empty': hexbytes('4b657374426f6f6b30313005000000456d707479'),
    'cyrillic': hexbytes('4b657374426f6f6b3031300a000000d09ad0bdd0b8d0b3d0b017000000'
                         'd0a4d0b0d0b9d0bbd18b5cd184d0bed182d0be2e7478741900000000'
                         '00000c78dabb30ff62c3851d17365dd87ab1090038b008a3'),
    'book': header(b'Book') + entry(b'bookinfo.json', body(b'{"name":"B","version":"1.0"}'))
    + entry(b'_files\\1\\photo.jpg', body(b'jpeg bytes' * 40)),
    'ini_and_log': header() + entry(b'KestBook1_0.ini', body(b'[Properties]\nType=2'))
    + entry(b'data.txt', body(b'd')) + entry(b'KestBook1_0.log\\x.txt', body(b'x')),
    'zero_in_name': header() + entry(b'a.txt\0junk', body(b'a')),
    'empty_parts': header() + entry(b'\\sub\\\\f.txt', body(b'f')),
    'parent_step': header() + entry(b'sub\\..\\..\\evil.txt', body(b'hello')),
    'announced_larger': header() + entry(b'b.txt', body(b'hello', 1000)),
    'announced_smaller': header() + entry(b'b.txt', body(b'hello', 2)),
    'zeros_announced_huge': header() + entry(b'big.bin', zeros_body(4 << 20, 2147483630)),
}

body_stored = hexbytes('4B 45 53 FF 0B 00 00 00 00 08 d0 ba d0 bb d1 8e d1 87'
                       ' 00 00 00 14 00 00 00 05 78 01 01 05 00 fa ff c3 a9 e2 82 ac 0a ce 03 7d')
stored = hexbytes('00 00 00 2A') + body_stored
goodbye = hexbytes('00 00 00 12 4B 45 53 07 69 00 FF FF FF FF 00 00 00 04 00 00 00 00')
empty_key = hexbytes('00 00 00 12 4B 45 53 FF 04 00 00 00 00 00 00 00 00 04 00 00 00 00')
ascii_key = hexbytes('00 00 00 14 4B 45 53 00 9C 00 00 00 00 02 6B 31 00 00 00 04 00 00 00 00')

# First byte: the limit (odd: logged in); second: where the bytes pause.
frame = {
    'stored': b'\x00\x10' + stored,
    'goodbye': b'\x01\x05' + goodbye,
    'empty_key': b'\x00\x00' + empty_key,
    'ascii_key_then_stored': b'\x01\x1a' + ascii_key + stored,
    'length_too_small': b'\x00\x02' + hexbytes('00 00 00 05 4B 45 53'),
}

l4 = b'"L4":"CgAACQoAAAo="'
# First byte: 0 look-up answer, 1 "L4", 2 "L6", 3 a frame body.
relay = {
    'answer_usable': b'\x00{"FP":"0",' + l4 + b',"L6":"","LP":"4711","MP":"9000","V":"1.0"}',
    'answer_no_version': b'\x00{"FP":"0","LP":"1"}',
    'answer_l6': b'\x00{"FP":"0","L6":"Af6AAAAAAAAAAAAAAAAAAAH/////","LP":"1","V":"1.0"}',
    'l4_short_group': b'\x01CgAACQoAAArAqA==',
    'l6_records': b'\x02Af6AAAAAAAAAAAAAAAAAAAH/////Af6AAAAAAAAAAAAAAAAACrwAAAAIAGUAdABoADA=',
    'l6_cut_short': b'\x02Af6AAAAAAAAAAAAAAAAAAA==',
    'frame_body': b'\x03' + body_stored,
}


def request(code, payload, protected=False):
    return bytes([code - 4, 1 if protected else 0]) + payload


# First byte: the request code less 4; second: the book (1 the protected
# one); the rest: the payload. A valid request of every code on the plain
# book and a few on the protected one, then the payloads that found faults.
engine_requests = {
    '04_tree': (4, b'true'),
    '05_add': (5, b'{"parentId":1,"prevSeq":2,"template":"{\\"data\\":[{\\"type\\":1,\\"header\\":\\"K\\"},'
                  b'{\\"type\\":8,\\"header\\":\\"E\\"}]}"}'),
    '06_hide': (6, b'3'),
    '07_delete': (7, b'4'),
    '08_move': (8, b'5||;0||;2'),
    '09_save': (9, b'{"recId":"1","s0_1":"x","s2_1":"y","s5_8":"{\\"date\\":\\"1.1\\",\\"state\\":1}"}'),
    '10_search': (10, b'{"string":{"value":"a","logic":1},"tags":{"value":"red","logic":1},'
                      b'"date":{"dateType":1,"date1":"01.01.2027"}}'),
    '11_detail': (11, b'1'),
    '12_add_field': (12, b'{"recId":1,"type":1,"prevSeq":2,"value":"x","fieldTypesStr":"1,2,3,4,5,6,8"}'),
    '13_delete_field': (13, b'1||;1||;2'),
    '14_field_props': (14, b'{"recId":"1","type":"8","seq":"5","name":"n","repeat":"2","eventDate":"2"}'),
    '15_unused': (15, b'1'),
    '16_tags': (16, b'16'),
    '17_bookmark': (17, b'{"recId":1,"set":true}'),
    '18_files_info': (18, b'5'),
    '19_thumbnails': (19, b'{"recId":5,"files":[{"fileName":"note.txt"}]}'),
    '20_add_files': (20, b'{"recId":1,"array":["/etc/hostname"]}'),
    '21_open_file': (21, b'{"recId":5,"fileName":"note.txt"}'),
    '22_update_file': (22, b'{"recId":5,"fileName":"note.txt","fileTime":1,"fileContent64":"eA=="}'),
    '23_delete_file': (23, b'{"recId":5,"fileName":"note.txt"}'),
    # What found faults: a repeated key, field types and a sequence past
    # their range, an add under a record gone.
    'found_repeated_key': (10, b'{"":{"":" "},"":true}'),
    'found_repeated_key_save': (9, b'{"recId":"1","s0_1":["x"],"s0_1":"y"}'),
    'found_type_delete': (13, b'1||;99||;1'),
    'found_type_add': (12, b'{"recId":1,"type":2147483647,"prevSeq":0}'),
    'found_type_props': (14, b'{"recId":"1","type":"-9","seq":"2","name":"n"}'),
    'found_type_template': (5, b'{"parentId":0,"template":"{\\"data\\":[{},{\\"type\\":-99}]}"}'),
    'found_type_save': (9, b'{"recId":"1","s2_2147483647":"x"}'),
    'found_sequence_move': (8, b'3||;1||;2147483647'),
    'found_sequence_add': (5, b'{"parentId":1,"prevSeq":2147483647}'),
    'found_parent_gone': (5, b'{"parentId":99,"prevSeq":0}'),
}
engine = {name: request(code, payload) for name, (code, payload) in engine_requests.items()}
for name in ('04_tree', '09_save', '12_add_field', '21_open_file', '22_update_file'):
    code, payload = engine_requests[name]
    engine['protected_' + name] = request(code, payload, True)

for name, seeds in (('archive', archive), ('frame', frame), ('relay', relay), ('engine', engine)):
    os.makedirs(name, exist_ok=True)
    for seed, data in seeds.items():
        with open(os.path.join(name, seed), 'wb') as f:
            f.write(data)
