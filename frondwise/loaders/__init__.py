from frondwise.loaders.sample_frame import SampleFrame
